// The endpoints that the last successful sessions used, by endpoint URL,
// security mode and identity type, so that a later session to the same
// server goes straight to CreateSession without FindServers and
// GetEndpoints. Bounded; the server's certificate and token policies only,
// nothing secret; what the trust list accepts is checked on every
// connection as before.
#pragma once

#include "cfg/model.h"

// Puts the remembered endpoint and token policy for s into config; false
// (config untouched) when none is remembered.
bool utl_endpoint_recall(const server &s, UA_ClientConfig &config);
// Asks the server of client's open session for its endpoints (one request
// on that session; called after the caller has its answer) and remembers the
// one that the session uses, with the token policy of s's identity, unless
// one is remembered already.
void utl_endpoint_learn(const server &s, UA_Client *client);
void utl_endpoint_forget(const server &s);
