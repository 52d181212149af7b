// list_endpoints and browse_node: the endpoints a server offers, and the
// children of one of its nodes, each answered in fields of its own.
#include "rpc/discovery_handlers.h"

#include "cfg/bridge_discovery.h"
#include "log/log.h"
#include "log/reason.h"
#include "rpc/method.h"
#include "rpc/reply.h"
#include "base/scoped_blob_buf.h"
#include "read/browse.h"
#include "session/endpoints_list.h"

#include <algorithm>
#include <optional>

namespace {

// The children one call answers with; the rest are left for the caller to know of.
constexpr std::size_t max_children = 1000;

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

// A table left open on the way out is never sent: the buffer goes whole.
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

// {"error": 0, "result": "OK", name: [ ...: the message begun and its array
// opened; null when either failed.
void *begin_rows(blob_buf &b, const char *name)
{
    return blob_buf_init(&b, 0) == 0 && add_ok(b) ? blobmsg_open_array(&b, name) : nullptr;
}

void close_rows(blob_buf &b, void *array)
{
    if (array)
        blobmsg_close_array(&b, array);
}

// Good, else the cause: a buffer that failed is never sent.
outcome built(bool ok)
{
    if (ok)
        return {};
    LOGX(2, "reply building failure");
    return outcome::failure("the answer could not be built (out of memory)",
                            UA_STATUSCODE_BADOUTOFMEMORY);
}

class list_endpoints_method : public bridged_method<server, cfg_load_endpoints_blobmsg> {
public:
    list_endpoints_method() : bridged_method("cfg_load_endpoints_blobmsg") {}
    outcome run(call_config &config, method_answer &answer) override
    {
        std::vector<listed_endpoint> endpoints;
        if (outcome listed = utl_list_endpoints(*loaded_, config.deadline_for(*loaded_), endpoints);
            !listed.ok())
            return listed;
        blob_buf &b = answer.fields();
        void *rows = begin_rows(b, "endpoints");
        bool ok = rows != nullptr;
        // Past what one reply carries the list is refused whole for that: the
        // rows after it would only grow the buffer.
        for (std::size_t i = 0; ok && i < endpoints.size() && blob_len(b.head) <= reply_max_bytes; ++i)
            ok = add_endpoint(b, endpoints[i]);
        close_rows(b, rows);
        return built(ok);
    }
};

// How many of the rows, from the first, fit into room bytes of a reply: each
// takes there what it takes alone in a buffer of its own. Nothing when a row
// cannot be built.
std::optional<std::size_t> children_that_fit(const std::vector<browsed_node> &rows, std::size_t room)
{
    scoped_blob_buf scratch;
    std::size_t used = 0;
    std::size_t fit = 0;
    for (const browsed_node &row : rows) {
        if (blob_buf_init(&scratch.buf, 0) != 0 || !add_child(scratch.buf, row))
            return std::nullopt;
        used += blob_pad_len(static_cast<const blob_attr *>(blob_data(scratch.buf.head)));
        if (used > room)
            break;
        ++fit;
    }
    return fit;
}

// The children that fit into one reply, the rest left out as the limit
// leaves them out: more is set. Failed with the cause when the reply cannot
// be built.
outcome keep_children_that_fit(browse_result &children)
{
    scoped_blob_buf frame;
    void *rows = begin_rows(frame.buf, "nodes");
    close_rows(frame.buf, rows);
    if (!rows || blobmsg_add_u8(&frame.buf, "more", 1) != 0)
        return built(false);
    const std::size_t frame_bytes = blob_len(frame.buf.head);
    std::optional<std::size_t> fit = children_that_fit(
        children.nodes, reply_max_bytes - std::min(frame_bytes, reply_max_bytes));
    if (!fit)
        return built(false);
    if (*fit < children.nodes.size()) {
        LOGX(4, "%zu of %zu children fit into one reply", *fit, children.nodes.size());
        children.nodes.resize(*fit);
        children.more = true;
    }
    return {};
}

class browse_node_method : public bridged_method<server, cfg_load_browse_blobmsg> {
public:
    browse_node_method() : bridged_method("cfg_load_browse_blobmsg") {}
    // The request's first is checked with the rest, before anything is sent.
    outcome load(struct blob_attr *msg, call_config &config) override
    {
        if (outcome taken = cfg_browse_first(msg, first_); !taken.ok())
            return taken;
        return bridged_method::load(msg, config);
    }
    outcome run(call_config &config, method_answer &answer) override
    {
        session &browsing = config.sessions().of(*loaded_);
        if (outcome opened = browsing.open(); !opened.ok())
            return opened;
        browse_result children;
        // What is left of the call's deadline after the connect.
        if (outcome browsed = utl_browse_children(browsing, loaded_->server_nodes[0]->node, first_,
                                                  max_children, browsing.deadline(), children);
            !browsed.ok())
            return browsed;
        if (outcome kept = keep_children_that_fit(children); !kept.ok())
            return kept;
        blob_buf &b = answer.fields();
        void *rows = begin_rows(b, "nodes");
        bool ok = rows != nullptr;
        for (std::size_t i = 0; ok && i < children.nodes.size(); ++i)
            ok = add_child(b, children.nodes[i]);
        close_rows(b, rows);
        return built(ok && blobmsg_add_u8(&b, "more", children.more) == 0);
    }

private:
    std::size_t first_ = 0;  // the index of the first child to answer
};

}  // namespace

extern "C" int list_endpoints_cb(struct ubus_context *ctx, struct ubus_object *,
                                 struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    list_endpoints_method method;
    return rpc_handle(method, ctx, req, msg);
}

extern "C" int browse_node_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    browse_node_method method;
    return rpc_handle(method, ctx, req, msg);
}
