// The configured log level: option "debug" of section "main" of the UCI
// package "opcua_client".
#pragma once

#include <optional>
#include <string>

// The level in level (1 when the option is missing, or the package is left
// unread: then unread, when given, says why); false when no UCI context can
// be made. Nothing is logged: the logger waits for the level.
bool cfg_read_log_level(int &level, std::optional<std::string> *unread = nullptr);
