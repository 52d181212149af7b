// Handlers of list_endpoints and browse_node. Each reads top-down: load and
// check the request, ask the server, build the reply, send it.
#include "rpc/discovery_handlers.h"

#include "cfg/bridge_discovery.h"
#include "log/log.h"
#include "log/reason.h"
#include "rpc/call_config.h"
#include "rpc/handler_support.h"
#include "utl/browse.h"
#include "utl/endpoints_list.h"
#include "utl/scoped_blob_buf.h"
#include "utl/session.h"

#include <algorithm>
#include <optional>

namespace {

// The children one call answers with; the rest are left for the caller to know of.
constexpr std::size_t max_children = 1000;

// What one ubus message carries, as for the other methods' texts.
constexpr std::size_t max_reply_bytes = 1024 * 1024 - 4096;

bool add_ok(blob_buf &b)
{
    return blobmsg_add_u32(&b, "error", 0) == 0 && blobmsg_add_string(&b, "result", "OK") == 0;
}

bool add_identities(blob_buf &b, const std::vector<int> &identities)
{
    void *array = blobmsg_open_array(&b, "identities");
    bool ok = array != nullptr;
    for (std::size_t i = 0; ok && i < identities.size(); ++i)
        ok = blobmsg_add_u32(&b, nullptr, static_cast<uint32_t>(identities[i])) == 0;
    if (array)
        blobmsg_close_array(&b, array);
    return ok;
}

// A buffer that failed is dropped whole, so a table left open on the way
// out is never sent.
bool add_endpoint(blob_buf &b, const listed_endpoint &e)
{
    void *table = blobmsg_open_table(&b, nullptr);
    bool ok = table && blobmsg_add_u32(&b, "security_mode", static_cast<uint32_t>(e.security_mode)) == 0 &&
              blobmsg_add_string(&b, "security_policy", e.security_policy.c_str()) == 0 &&
              add_identities(b, e.identities) &&
              blobmsg_add_u8(&b, "password_encrypted", e.password_encrypted) == 0 &&
              blobmsg_add_string(&b, "endpoint_url", e.endpoint_url.c_str()) == 0 &&
              blobmsg_add_string(&b, "application_uri", e.application_uri.c_str()) == 0 &&
              blobmsg_add_string(&b, "certificate", e.certificate.c_str()) == 0 &&
              blobmsg_add_string(&b, "thumbprint", e.thumbprint.c_str()) == 0;
    if (table)
        blobmsg_close_table(&b, table);
    return ok;
}

bool add_child(blob_buf &b, const browsed_node &n)
{
    void *table = blobmsg_open_table(&b, nullptr);
    bool ok = table && blobmsg_add_string(&b, "name", n.name.c_str()) == 0 &&
              blobmsg_add_u32(&b, "ns", static_cast<uint32_t>(n.id.ns)) == 0 &&
              blobmsg_add_u32(&b, "type", static_cast<uint32_t>(n.id.type)) == 0 &&
              blobmsg_add_string(&b, "id", n.id.id.c_str()) == 0 &&
              blobmsg_add_string(&b, "class", n.node_class.c_str()) == 0 &&
              (n.node_class != "Variable" ||
               blobmsg_add_string(&b, "data_type", n.data_type.c_str()) == 0) &&
              blobmsg_add_u8(&b, "has_children", n.has_children) == 0;
    if (table)
        blobmsg_close_table(&b, table);
    return ok;
}

// {"error": 0, "result": "OK", name: [rows...]} and the extra fields; false
// after noting why when it cannot be built or is more than ubus carries.
template <typename Rows, typename Add, typename Extra>
bool build_reply(blob_buf &b, const char *name, const Rows &rows, Add &&add, Extra &&extra)
{
    bool ok = blob_buf_init(&b, 0) == 0 && add_ok(b);
    void *array = ok ? blobmsg_open_array(&b, name) : nullptr;
    ok = array != nullptr;
    for (auto it = rows.begin(); ok && it != rows.end(); ++it)
        ok = add(b, *it);
    if (array)
        blobmsg_close_array(&b, array);
    ok = ok && extra(b);
    if (!ok) {
        LOGX(2, "reply building failure");
        reason_note("the answer could not be built (out of memory)");
        return false;
    }
    if (blob_len(b.head) > max_reply_bytes) {
        LOGX(3, "reply of %zu bytes is more than ubus carries", static_cast<std::size_t>(blob_len(b.head)));
        reason_note("the answer is more than one ubus message carries (1 MiB)");
        return false;
    }
    return true;
}

// How many rows, from the first, fit into room bytes of a reply: each row
// takes there what it takes alone in a buffer of its own. Null when a row
// cannot be built.
template <typename Rows, typename Add>
std::optional<std::size_t> rows_that_fit(const Rows &rows, Add &&add, std::size_t room)
{
    scoped_blob_buf scratch;
    std::size_t used = 0;
    std::size_t fit = 0;
    for (const auto &row : rows) {
        if (blob_buf_init(&scratch.buf, 0) != 0 || !add(scratch.buf, row))
            return std::nullopt;
        used += blob_pad_len(static_cast<const blob_attr *>(blob_data(scratch.buf.head)));
        if (used > room)
            break;
        ++fit;
    }
    return fit;
}

// The children that fit into one reply, the rest left out as the limit
// leaves them out: more is set. False after noting why when the reply
// cannot be built.
bool keep_children_that_fit(browse_result &children)
{
    scoped_blob_buf empty;
    const std::vector<browsed_node> none;
    auto more = [](blob_buf &buf) { return blobmsg_add_u8(&buf, "more", 1) == 0; };
    if (!build_reply(empty.buf, "nodes", none, add_child, more))
        return false;
    const std::size_t frame = blob_len(empty.buf.head);
    std::optional<std::size_t> fit =
        rows_that_fit(children.nodes, add_child, max_reply_bytes - std::min(frame, max_reply_bytes));
    if (!fit) {
        LOGX(2, "reply building failure");
        reason_note("the answer could not be built (out of memory)");
        return false;
    }
    if (*fit < children.nodes.size()) {
        LOGX(4, "%zu of %zu children fit into one reply", *fit, children.nodes.size());
        children.nodes.resize(*fit);
        children.more = true;
    }
    return true;
}

}  // namespace

extern "C" int list_endpoints_cb(struct ubus_context *ctx, struct ubus_object *,
                                 struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        if (!rpc_message_ok(msg))
            return call.fail();
        call_config config;
        server *s = config.hold(cfg_load_endpoints_blobmsg(msg));
        if (!s) {
            LOGX(2, "cfg_load_endpoints_blobmsg() failure");
            return call.fail();
        }
        std::vector<listed_endpoint> endpoints;
        if (!utl_list_endpoints(*s, endpoints))
            return call.fail();
        scoped_blob_buf b;
        if (!build_reply(b.buf, "endpoints", endpoints, add_endpoint, [](blob_buf &) { return true; }))
            return call.fail();
        return call.answer_message(b.buf.head);
    } catch (...) {
        return call.unexpected();
    }
}

extern "C" int browse_node_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        if (!rpc_message_ok(msg))
            return call.fail();
        std::size_t first = 0;
        if (!cfg_browse_first(msg, first))
            return call.fail();
        call_config config;
        server *s = config.hold(cfg_load_browse_blobmsg(msg));
        if (!s) {
            LOGX(2, "cfg_load_browse_blobmsg() failure");
            return call.fail();
        }
        s->client = utl_connect_to_ua_server(s);
        if (!s->client)
            return call.fail();
        browse_result children;
        // The browse has the request's timeout, as each read of the other methods.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(s->timeout);
        if (!utl_browse_children(s->client, s->server_nodes[0]->node, first, max_children,
                                 deadline, children))
            return call.fail();
        if (!keep_children_that_fit(children))
            return call.fail();
        scoped_blob_buf b;
        auto more = [&children](blob_buf &buf) { return blobmsg_add_u8(&buf, "more", children.more) == 0; };
        if (!build_reply(b.buf, "nodes", children.nodes, add_child, more))
            return call.fail();
        return call.answer_message(b.buf.head);
    } catch (...) {
        return call.unexpected();
    }
}
