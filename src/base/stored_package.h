// The stored package looked at before libuci reads it. libuci's line reader
// never returns on a line that holds a NUL byte (what flash can hold after a
// power cut), and nothing bounds what it keeps of a large file: such a
// package is left unread, and whoever reads it takes the defaults, as for a
// missing package.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct uci_context;

// Far above any real package, far below what a router can spare.
inline constexpr std::size_t cfg_package_max_bytes = 1024 * 1024;

// Why this text is no package for libuci to read ("holds a NUL byte at
// byte 49"), or nothing when it may be read.
std::optional<std::string> cfg_package_text_fault(std::string_view text);

// Why a file that ctx reads for the package is left unread, naming the file
// ("the stored package /etc/config/opcua_client holds a NUL byte at byte
// 49"), or nothing when every one that is there may be read. A missing file
// is no fault: libuci answers it as a missing package.
std::optional<std::string> cfg_package_fault(uci_context *ctx, const char *package);

// The same for the context that uci_alloc_context would make now (the one
// that libzonf and libnurv_uci make for themselves).
std::optional<std::string> cfg_package_fault(const char *package);

// The log line of a package left unread, with the fault's words.
void cfg_log_package_unread(const std::string &fault);
