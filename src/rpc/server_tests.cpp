// Handlers of test_server and test_server_node.
#include "rpc/handlers.h"

#include "log/log.h"
#include "rpc/reply.h"

extern "C" int server_cb(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req,
                         const char *, struct blob_attr *msg)
{
    if (!ctx || !req || !msg) {
        LOGX(2, "invalid arguments");
        return 1;
    }
    return reply(ctx, req, "ERROR", true);
}

extern "C" int server_node_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    if (!ctx || !req || !msg) {
        LOGX(2, "invalid arguments");
        return 1;
    }
    return reply(ctx, req, "ERROR", true);
}
