/*
 * Sets a function in front of the access control's activateSession that can refuse each login, or
 * pass it on and log the channel's mode and policy. install_login_hooks stores the hooks in the
 * configuration's context, where activate finds them again for its server, so nothing else may use
 * that pointer.
 */
#include "login_hooks.h"

#include <cstdio>

namespace demo {
namespace {

// A file that cannot be opened is passed over, so the login still succeeds. The policy is printed
// with its length because a UA_String has no end mark.
void record(const std::string &path, const UA_EndpointDescription &endpoint) {
    std::FILE *file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    const UA_String &policy = endpoint.securityPolicyUri;
    std::fprintf(file, "%s %.*s\n", security_mode_name(endpoint.securityMode),
                 static_cast<int>(policy.length), reinterpret_cast<const char *>(policy.data));
    std::fclose(file);
}

// The server hands over the endpoint that matches the session's channel:
// its mode and policy are the channel's.
UA_StatusCode activate(UA_Server *server, UA_AccessControl *ac,
                       const UA_EndpointDescription *endpoint, const UA_ByteString *certificate,
                       const UA_NodeId *session, const UA_ExtensionObject *token,
                       void **session_context) {
    const auto &hooks = *static_cast<const login_hooks *>(UA_Server_getConfig(server)->context);
    // A refusal returns early: the access control is not asked and no line is written.
    if (hooks.refusal != UA_STATUSCODE_GOOD)
        return hooks.refusal;
    UA_StatusCode rc = hooks.next(server, ac, endpoint, certificate, session, token, session_context);
    if (rc == UA_STATUSCODE_GOOD && !hooks.record_path.empty() && endpoint)
        record(hooks.record_path, *endpoint);
    return rc;
}

}  // namespace

// Call it once per configuration, after the access control is set: a second call would store
// activate as its own next and recurse without end.
void install_login_hooks(UA_ServerConfig &config, login_hooks &hooks) {
    hooks.next = config.accessControl.activateSession;
    config.accessControl.activateSession = activate;
    config.context = &hooks;
}

std::optional<UA_StatusCode> login_refusal(const std::string &name) {
    for (UA_StatusCode code : {UA_STATUSCODE_BADIDENTITYTOKENREJECTED,
                               UA_STATUSCODE_BADIDENTITYTOKENINVALID,
                               UA_STATUSCODE_BADUSERACCESSDENIED})
        if (name == UA_StatusCode_name(code))
            return code;
    return std::nullopt;
}

const char *security_mode_name(UA_MessageSecurityMode mode) {
    switch (mode) {
    case UA_MESSAGESECURITYMODE_NONE:
        return "None";
    case UA_MESSAGESECURITYMODE_SIGN:
        return "Sign";
    case UA_MESSAGESECURITYMODE_SIGNANDENCRYPT:
        return "SignAndEncrypt";
    default:
        return "Invalid";
    }
}

}  // namespace demo
