/*
 * Turns a node class number into its display name by searching a small fixed table, with the
 * caller's own text as the fallback.
 */
#include "session/node_class_name.h"

namespace {

struct named_class {
    int32_t value;
    const char *name;
};

constexpr named_class node_classes[] = {
    {UA_NODECLASS_OBJECT, "Object"},
    {UA_NODECLASS_VARIABLE, "Variable"},
    {UA_NODECLASS_METHOD, "Method"},
    {UA_NODECLASS_OBJECTTYPE, "ObjectType"},
    {UA_NODECLASS_VARIABLETYPE, "VariableType"},
    {UA_NODECLASS_REFERENCETYPE, "ReferenceType"},
    {UA_NODECLASS_DATATYPE, "DataType"},
    {UA_NODECLASS_VIEW, "View"},
};

}  // namespace

const char *node_class_name(int32_t sent, const char *unknown)
{
    for (const named_class &c : node_classes)
        if (c.value == sent)
            return c.name;
    // Zero and combined masks such as 3 (Object and Variable) end here.
    return unknown;
}
