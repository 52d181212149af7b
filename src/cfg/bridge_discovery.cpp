// The discovery requests become the tables that the existing bridges load,
// so that their options are read, checked and explained the same way.
#include "cfg/bridge_discovery.h"

#include "cfg/bridge_sections.h"
#include "cfg/bridge_server.h"
#include "cfg/request_tables.h"
#include "log/log.h"
#include "base/scoped_blob_buf.h"

#include <charconv>
#include <cstring>

namespace {

// Copies a field as it came, whatever its type: the loader reads it leniently
// and names it when it is of no use.
bool copy_field(blob_buf &b, const struct blob_attr *field)
{
    return blobmsg_add_field(&b, blobmsg_type(field), blobmsg_name(field), blobmsg_data(field),
                             blobmsg_data_len(field)) == 0;
}

bool endpoints_table(blob_buf &b, struct blob_attr *msg)
{
    struct blob_attr *field;
    size_t rem;
    blob_for_each_attr(field, msg, rem) {
        const char *name = blobmsg_name(field);
        for (const blobmsg_policy &p : list_endpoints_policy)
            if (std::strcmp(name, p.name) == 0 && !copy_field(b, field))
                return false;
    }
    // Patched last: the last field of a name holds.
    return blobmsg_add_u32(&b, "identity", IDENTITY_ANONYMOUS) == 0 &&
           blobmsg_add_u32(&b, "security_mode", SECURITY_NONE) == 0;
}

bool browse_table(blob_buf &b, struct blob_attr *server_table)
{
    if (server_table && !copy_field(b, server_table))
        return false;
    void *node = blobmsg_open_table(&b, "server_node");
    if (!node)
        return false;
    if (blobmsg_add_u32(&b, "ns", 0) != 0 || blobmsg_add_u32(&b, "type", 0) != 0 ||
        blobmsg_add_string(&b, "id", "85") != 0)
        return false;
    blobmsg_close_table(&b, node);
    return true;
}

}  // namespace

server *cfg_load_endpoints_blobmsg(struct blob_attr *msg, first_cause &causes)
{
    LOG_TRACE();
    if (!cfg_request_ok(msg))
        return nullptr;
    scoped_blob_buf b;
    if (blob_buf_init(&b.buf, 0) != 0 || !endpoints_table(b.buf, msg)) {
        LOGX(2, "request copy failure");
        return nullptr;
    }
    return cfg_load_server_blobmsg(b.buf.head, causes);
}

server *cfg_load_browse_blobmsg(struct blob_attr *msg, first_cause &causes)
{
    LOG_TRACE();
    if (!cfg_request_ok(msg))
        return nullptr;
    struct blob_attr *tb[BROWSE_REQ_MAX];
    if (blobmsg_parse(browse_node_policy, BROWSE_REQ_MAX, tb, blob_data(msg), blob_len(msg)) != 0) {
        LOGX(2, "blobmsg_parse() failure");
        return nullptr;
    }
    if (tb[BROWSE_REQ_SERVER_NODE])
        return cfg_load_server_node_blobmsg(msg, causes);
    LOGX(5, "no server_node: the Objects folder");
    scoped_blob_buf b;
    if (blob_buf_init(&b.buf, 0) != 0 || !browse_table(b.buf, tb[BROWSE_REQ_SERVER])) {
        LOGX(2, "request copy failure");
        return nullptr;
    }
    return cfg_load_server_node_blobmsg(b.buf.head, causes);
}

server *cfg_load_endpoints_blobmsg(struct blob_attr *msg)
{
    first_cause ignored;
    return cfg_load_endpoints_blobmsg(msg, ignored);
}

server *cfg_load_browse_blobmsg(struct blob_attr *msg)
{
    first_cause ignored;
    return cfg_load_browse_blobmsg(msg, ignored);
}

outcome cfg_browse_first(struct blob_attr *msg, std::size_t &first)
{
    LOG_TRACE();
    first = 0;
    if (!cfg_request_ok(msg))
        return outcome::failure();
    // Found by name, whatever its type, as the loaders read the other
    // options: the last field of the name holds.
    struct blob_attr *field = nullptr, *cur;
    size_t rem;
    blob_for_each_attr(cur, msg, rem) {
        if (std::strcmp(blobmsg_name(cur), browse_node_policy[BROWSE_REQ_FIRST].name) == 0)
            field = cur;
    }
    if (!field)
        return {};
    // As the other numbers of a request: a number, or its decimal text.
    long long value = -1;
    if (blobmsg_type(field) == BLOBMSG_TYPE_INT32) {
        value = static_cast<int32_t>(blobmsg_get_u32(field));
    } else if (blobmsg_type(field) == BLOBMSG_TYPE_STRING) {
        const char *text = static_cast<const char *>(blobmsg_data(field));
        const char *end = text + std::strlen(text);
        if (end == text || std::from_chars(text, end, value).ptr != end)
            value = -1;
    }
    if (value < 0 || value > static_cast<long long>(cfg_browse_first_max)) {
        LOGX(3, "browse first outside [0;%zu]", cfg_browse_first_max);
        return failure(UA_STATUSCODE_BADCONFIGURATIONERROR,
                       "option first must be 0 to %zu (the index of the first child to answer)",
                       cfg_browse_first_max);
    }
    first = static_cast<std::size_t>(value);
    return {};
}
