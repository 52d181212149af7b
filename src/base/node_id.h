// The text form of node identifiers: namespace, identifier type row, identifier.
#pragma once

#include <open62541/types.h>

// The null node identifier on any failure; the caller owns a string or
// byte-string payload.
UA_NodeId utl_scan_node_id(const char *ns, const char *type, const char *id);

#include <string>

// A node identifier in the same text form, as a server_node table takes it:
// namespace index, identifier type row (0 numeric, 1 string, 2 GUID, 3 byte
// string in base64) and identifier.
struct node_id_text {
    int ns = 0;
    int type = 0;
    std::string id;
};

// False, after logging, when the identifier has no such text: a string
// identifier holding a NUL byte or bytes that are no UTF-8, which no
// request's text carries.
bool utl_print_node_id(const UA_NodeId &node, node_id_text &out);
