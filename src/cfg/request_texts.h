// Every text of a request, at any depth, checked for an embedded NUL byte:
// the readers take a string up to its first NUL, so "opc.tcp://a\0b" would
// reach a server as "opc.tcp://a" and an identifier would name another node.
#pragma once

#include "base/outcome.h"

struct blob_attr;

// Failed, with a reason that names the field ("option server_node, option id
// holds a NUL byte at byte 4"), when a string of the well-formed message msg
// holds a NUL before its end.
outcome cfg_request_texts_ok(const struct blob_attr *msg);
