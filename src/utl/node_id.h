// The text form of node identifiers: namespace, identifier type row, identifier.
#pragma once

#include <open62541/types.h>

// The null node identifier on any failure; the caller owns a string or
// byte-string payload.
UA_NodeId utl_scan_node_id(const char *ns, const char *type, const char *id);
