/*
 * Wraps the access control's activateSession callback so that each approved activation with an
 * endpoint appends its security mode and policy to a file. The wrapper finds its record through
 * the server configuration's context pointer, which is therefore taken, and returns the wrapped
 * callback's result unchanged.
 */
#include "activation_record.h"

#include <cstdio>

namespace demo {
namespace {

void write_line(const std::string &path, const UA_EndpointDescription &endpoint) {
    // Opened and closed for each line, so a reader sees it at once. If the file cannot be opened,
    // the line is dropped and the activation still stands.
    std::FILE *file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    const UA_String &policy = endpoint.securityPolicyUri;
    // A UA_String has no terminating null, hence the explicit length.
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
    const auto &record = *static_cast<const activation_record *>(UA_Server_getConfig(server)->context);
    UA_StatusCode rc = record.next(server, ac, endpoint, certificate, session, token, session_context);
    if (rc == UA_STATUSCODE_GOOD && !record.path.empty() && endpoint)
        write_line(record.path, *endpoint);
    return rc;
}

}  // namespace

void install_activation_record(UA_ServerConfig &config, activation_record &record) {
    // The old callback is saved before it is replaced. Installing the same record twice would make
    // activate call itself without end.
    record.next = config.accessControl.activateSession;
    config.accessControl.activateSession = activate;
    config.context = &record;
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
