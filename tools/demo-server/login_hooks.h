// What the demo server does at each ActivateSession besides its access
// control: refuse every login with a chosen status, and append the security
// mode and policy of each session it activates to a file, so that a test sees
// from the server's side what the client's session really got.
#pragma once

#include <optional>
#include <string>

#include <open62541/server.h>

namespace demo {

struct login_hooks {
    UA_StatusCode refusal = UA_STATUSCODE_GOOD;  // GOOD: the access control decides
    std::string record_path;                     // empty: nothing is written
    // The access control's own check, called when no refusal is set.
    decltype(UA_AccessControl::activateSession) next = nullptr;
};

// Puts the hooks in front of the access control that config holds; hooks
// must outlive the server made of config.
void install_login_hooks(UA_ServerConfig &config, login_hooks &hooks);

// The statuses a login may be refused with, by name.
std::optional<UA_StatusCode> login_refusal(const std::string &name);

// "None", "Sign", "SignAndEncrypt": the words of the record's lines.
const char *security_mode_name(UA_MessageSecurityMode mode);

}  // namespace demo
