// The password of a stored server section, for a request that names it
// (option password_from) instead of carrying it: the admin's stored secret
// stays on the router and never goes out to the page.
#pragma once

#include "base/outcome.h"

#include <optional>
#include <string>

// The option password of the "server" section named section in the stored
// UCI package opcua_client, for a session to url. Nothing, with the cause for
// option password_from in causes, when the package does not load, no server
// section has that name, it holds no password, or its url is not this one:
// a stored password goes only to the server it was stored for, so a login
// that may test but not read the package cannot have it sent to a server of
// its own. The password is never logged.
std::optional<std::string> cfg_stored_password(const std::string &section, const std::string &url,
                                               first_cause &causes);
