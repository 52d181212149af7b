// Handlers of test_server and test_server_node: open a session to the server
// that the request describes, and read one of its nodes. Each reads top-down:
// the call's checks, the bridge, the test, the reply; what the call loaded
// and opened goes after the reply, with its owner.
#include "rpc/handlers.h"

#include "cfg/bridge_server.h"
#include "log/log.h"
#include "rpc/call_config.h"
#include "rpc/handler_support.h"
#include "utl/read/read.h"

extern "C" int server_cb(struct ubus_context *ctx, struct ubus_object *,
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
        server *s = config.hold(cfg_load_server_blobmsg(msg));
        if (!s) {
            LOGX(2, "cfg_load_server_blobmsg() failure");
            return call.fail();
        }
        return config.sessions().of(*s).open() ? call.answer("OK") : call.fail();
    } catch (...) {
        return call.unexpected();
    }
}

extern "C" int server_node_cb(struct ubus_context *ctx, struct ubus_object *,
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
        server *s = config.hold(cfg_load_server_node_blobmsg(msg));
        if (!s) {
            LOGX(2, "cfg_load_server_node_blobmsg() failure");
            return call.fail();
        }
        // A transient value without framing texts: the output is the JSON text alone.
        value transient;
        transient.server_node = s->server_nodes[0].get();
        owned_vector out;
        // Unlike test_value, a node that cannot be read fails this test.
        if (utl_extract_value(&transient, &out.v, config.sessions()) != 0 || !rpc_end_output(&out.v))
            return call.fail();
        return call.answer(rpc_output_text(out.v));
    } catch (...) {
        return call.unexpected();
    }
}
