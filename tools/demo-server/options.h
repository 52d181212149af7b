// Command line of opcua-demo-server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "demo_server.h"

namespace demo {

// The options, or nothing with `error` set to the reason.
std::optional<server_options> parse_options(const std::vector<std::string> &args, std::string &error);

extern const char *const usage_text;

}  // namespace demo
