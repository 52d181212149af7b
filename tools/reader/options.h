// Command line of opcua-reader.
#pragma once

#include <optional>
#include <string>

struct reader_options {
    std::optional<std::string> config_dir;  // -c: the UCI folder
    long rounds = 0;                        // -n: reads per group; 0 reads until stopped
    std::optional<int> level;               // -d: log level; else the package's main.debug
};

enum reader_parse_result { READER_RUN = 0, READER_HELP_SHOWN = 1, READER_USAGE_ERROR = 2 };

// Fills out from argv; help goes to standard output, errors to standard error.
reader_parse_result reader_parse_options(int argc, char **argv, reader_options &out);
