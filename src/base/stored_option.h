// The options of section main of the UCI package opcua_client as stored:
// the one way that the plug-in, the reader and the identity read them. A
// package that libuci must not read (base/stored_package.h) is left unread:
// its options are missing.
#pragma once

#include <optional>
#include <string>

// The option's text; nothing when the package, the section or the option is
// missing, or no UCI context could be had. A package left unread is logged.
std::optional<std::string> stored_main_option(const char *option);
// The option as an integer, as libnurv_uci reads it (fallback when it is
// missing, or the package is left unread: then unread, when given, says
// why, and nothing is logged); false when no UCI context could be had.
bool stored_main_option_int(const char *option, int fallback, int &value,
                            std::optional<std::string> *unread = nullptr);
