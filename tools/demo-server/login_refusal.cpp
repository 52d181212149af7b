// Refused logins: the access control's activateSession, wrapped.
#include "login_refusal.h"

#include <map>
#include <mutex>

namespace demo {
namespace {

using activate_fn = decltype(UA_AccessControl::activateSession);

struct refusal_state {
    activate_fn original = nullptr;
    UA_StatusCode refusal = UA_STATUSCODE_GOOD;
    unsigned taken = 0;
    unsigned seen = 0;
};

// Servers of one process (the tests' fixtures) each have their own.
std::mutex refusals_mutex;
std::map<const UA_Server *, refusal_state> refusals;

// Counts each attempt, also those the access control turns down. With taken 2, seen is 0 and 1 for
// the first two logins, which go on to original; the third finds 2 >= 2 and gets the refusal.
UA_StatusCode refusing_activate(UA_Server *server, UA_AccessControl *ac,
                                const UA_EndpointDescription *endpoint,
                                const UA_ByteString *remote_certificate, const UA_NodeId *session,
                                const UA_ExtensionObject *token, void **session_context) {
    activate_fn original = nullptr;
    {
        // The lock ends with this block, so the access control's own check runs without it and
        // other servers' logins do not wait.
        std::lock_guard<std::mutex> lock(refusals_mutex);
        auto it = refusals.find(server);
        if (it == refusals.end())
            return UA_STATUSCODE_BADINTERNALERROR;
        refusal_state &state = it->second;
        if (state.seen++ >= state.taken)
            return state.refusal;
        original = state.original;
    }
    return original(server, ac, endpoint, remote_certificate, session, token, session_context);
}

}  // namespace

void refuse_logins(UA_Server *server, UA_StatusCode refusal, unsigned taken) {
    UA_AccessControl &ac = UA_Server_getConfig(server)->accessControl;
    std::lock_guard<std::mutex> lock(refusals_mutex);
    refusal_state &state = refusals[server];
    // On a second call activateSession is already refusing_activate; saving that would make the
    // wrapper call itself. The count starts again from 0.
    if (!state.original)
        state.original = ac.activateSession;
    state.refusal = refusal;
    state.taken = taken;
    state.seen = 0;
    ac.activateSession = refusing_activate;
}

// The wrapper stays installed, so a login after this gets BadInternalError; call it once the
// server takes no more logins.
void forget_login_refusal(UA_Server *server) {
    std::lock_guard<std::mutex> lock(refusals_mutex);
    refusals.erase(server);
}

}  // namespace demo
