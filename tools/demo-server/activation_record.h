// The security mode and policy of each session the demo server activates,
// appended to a file, so that a test sees from the server's side what the
// client's session really got.
#pragma once

#include <string>

#include <open62541/server.h>

namespace demo {

struct activation_record {
    std::string path;  // empty: nothing is written
    // The access control's own check, whose approval is recorded.
    decltype(UA_AccessControl::activateSession) next = nullptr;
};

// Puts the record behind the access control that config holds; record must
// outlive the server made of config.
void install_activation_record(UA_ServerConfig &config, activation_record &record);

// "None", "Sign", "SignAndEncrypt": the words of the record's lines.
const char *security_mode_name(UA_MessageSecurityMode mode);

}  // namespace demo
