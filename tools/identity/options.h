// Command line of opcua-client-identity.
#pragma once

#include <optional>
#include <string>

struct identity_options {
    std::optional<std::string> dir;  // -d: the identity's folder; else option main.identity_dir
    bool replace = false;            // -f: a new identity in place of the present one
};

enum identity_parse_result { IDENTITY_RUN = 0, IDENTITY_HELP_SHOWN = 1, IDENTITY_USAGE_ERROR = 2 };

// Fills out from argv; help goes to standard output, errors to standard error.
identity_parse_result identity_parse_options(int argc, char **argv, identity_options &out);
