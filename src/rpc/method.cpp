#include "rpc/method.h"

#include "log/log.h"
#include "rpc/handler_support.h"

int rpc_handle(rpc_method &method, struct ubus_context *ctx, struct ubus_request_data *req,
               struct blob_attr *msg) noexcept
{
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        if (!rpc_message_ok(msg))
            return call.fail();
        call_config config;
        if (!method.load(msg, config)) {
            LOGX(2, "%s() failure", method.bridge_name());
            return call.fail();
        }
        method_answer answer;
        if (!method.run(config, answer))
            return call.fail();
        return call.answer(answer);
    } catch (...) {
        return call.unexpected();
    }
}
