// The names of the node classes, as rows and reasons show them.
#pragma once

#include <open62541/types.h>

#include <cstdint>

// The name of a node class as the server sent it (the stack decodes any
// 32-bit value into the enumeration), or `unknown` for a value that names none.
const char *node_class_name(int32_t sent, const char *unknown);
