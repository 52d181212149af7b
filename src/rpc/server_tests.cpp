// Handlers of test_server and test_server_node: open a session to the server
// that the request describes, and read one of its nodes.
#include "rpc/handlers.h"

#include "cfg/bridges.h"
#include "cfg/owners.h"
#include "log/log.h"
#include "utl/client_close.h"
#include "rpc/handler_support.h"
#include "utl/read.h"
#include "utl/session.h"

namespace {

int test_server(rpc_call &call, struct blob_attr *msg)
{
    server_owner s(cfg_load_server_blobmsg(msg));
    if (!s) {
        LOGX(2, "cfg_load_server_blobmsg() failure");
        return call.fail();
    }
    UA_Client *client = utl_connect_to_ua_server(s.get());
    bool ok = client != nullptr;
    if (client)
        utl_delete_client(client);
    s.reset();
    return ok ? call.answer("OK") : call.fail();
}

// The node's JSON text, NUL-terminated, in out; false when the test failed.
// The client is deleted and the server released before the caller replies.
bool read_server_node(struct blob_attr *msg, utl_v *out)
{
    server_owner s(cfg_load_server_node_blobmsg(msg));
    if (!s) {
        LOGX(2, "cfg_load_server_node_blobmsg() failure");
        return false;
    }
    int result;
    {
        client_guard client(s.get());
        // A transient value without framing texts: the output is the JSON text alone.
        value transient;
        transient.server_node = s->server_nodes[0].get();
        result = utl_extract_value(&transient, out);
    }
    s.reset();
    // Unlike test_value, a node that cannot be read fails this test.
    if (result != 0)
        return false;
    if (utl_v_add(out, "", 1) != 0) {
        LOGX(2, "failed to append NUL");
        return false;
    }
    return true;
}

}  // namespace

extern "C" int server_cb(struct ubus_context *ctx, struct ubus_object *,
                         struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    return rpc_run(ctx, req, msg, test_server);
}

extern "C" int server_node_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    owned_vector out;
    return rpc_run(ctx, req, msg, [&out](rpc_call &call, struct blob_attr *m) {
        if (!read_server_node(m, &out.v))
            return call.fail();
        return call.answer(reinterpret_cast<const char *>(out.v.data));
    });
}
