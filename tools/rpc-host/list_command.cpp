/*
 * Prints the object's name and id, then one line per method with its policy fields and their
 * types, read straight from the object's own tables.
 */
#include "commands.h"

#include <cstdio>

namespace {

const char *type_name(int type)
{
    switch (type) {
    case BLOBMSG_TYPE_ARRAY:
        return "Array";
    case BLOBMSG_TYPE_TABLE:
        return "Table";
    case BLOBMSG_TYPE_STRING:
        return "String";
    case BLOBMSG_TYPE_INT64:
    case BLOBMSG_TYPE_INT32:
    case BLOBMSG_TYPE_INT16:
        return "Integer";
    // blobmsg has no separate boolean type; it carries booleans as INT8.
    case BLOBMSG_TYPE_INT8:
        return "Boolean";
    case BLOBMSG_TYPE_DOUBLE:
        return "Double";
    default:
        return "Unknown";
    }
}

std::string method_line(const ubus_method &m)
{
    std::string line = "\t\"" + std::string(m.name ? m.name : "") + "\":{";
    // A method without a policy gives empty braces; fields "id" (INT32) and "on" (INT8) give
    // {"id":"Integer","on":"Boolean"}.
    for (int i = 0; m.policy && i < m.n_policy; ++i) {
        const blobmsg_policy &p = m.policy[i];
        if (i)
            line += ",";
        line += "\"" + std::string(p.name ? p.name : "") + "\":\"" + type_name(p.type) + "\"";
    }
    return line + "}";
}

} // namespace

int list_command(const ubus_object &obj, const std::vector<std::string> &args)
{
    if (!args.empty() && args[0] != obj.name)
        return UBUS_STATUS_NOT_FOUND;
    printf("'%s' @%08x\n", obj.name, obj.id);
    for (int i = 0; i < obj.n_methods; ++i)
        printf("%s\n", method_line(obj.methods[i]).c_str());
    return UBUS_STATUS_OK;
}
