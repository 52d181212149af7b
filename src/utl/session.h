// Server sessions: connecting, health check and renewal.
#pragma once

#include "cfg/model.h"

// A new connected client owned by the caller, or null.
UA_Client *utl_connect_to_ua_server(server *s);
// The server's client after the health check (the server keeps owning it).
UA_Client *utl_check_server(server *s);
UA_StatusCode UA_ClientConfig_setDefaultEncryption_wrapper(UA_ClientConfig *config, server *s);
