// A server that refuses logins with a status of the test's choice, to show
// how a client takes each refusal of its ActivateSession.
#pragma once

#include <open62541/server.h>

namespace demo {

// After the first `taken` logins, every ActivateSession of the server is
// answered with refusal instead of the access control's own answer. Until
// forget_login_refusal(server).
void refuse_logins(UA_Server *server, UA_StatusCode refusal, unsigned taken);
void forget_login_refusal(UA_Server *server);

}  // namespace demo
