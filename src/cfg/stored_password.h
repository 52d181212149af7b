// The password of a stored server section, for a request that names it
// (option password_from) instead of carrying it: the admin's stored secret
// stays on the router and never goes out to the page.
#pragma once

#include "base/outcome.h"

#include <optional>
#include <string>

// The option password of the "server" section named section in the stored
// UCI package opcua_client. Nothing, with the cause for option password_from
// in causes, when the package does not load, no server section has that
// name, or it holds no password. The password is never logged.
std::optional<std::string> cfg_stored_password(const std::string &section, first_cause &causes);
