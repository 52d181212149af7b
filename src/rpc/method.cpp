#include "rpc/method.h"

#include "log/log.h"
#include "log/reason.h"
#include "rpc/handler_support.h"

int rpc_handle(rpc_method &method, struct ubus_context *ctx, struct ubus_request_data *req,
               struct blob_attr *msg) noexcept
{
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        if (outcome checked = rpc_message_ok(msg); !checked.ok())
            return call.fail(checked);
        call_config config;
        if (!method.load(msg, config)) {
            LOGX(2, "%s() failure", method.bridge_name());
            return call.fail(outcome::failure(reason_text()));
        }
        method_answer answer;
        if (outcome tested = method.run(config, answer); !tested.ok())
            return call.fail(tested);
        return call.answer(answer);
    } catch (...) {
        return call.unexpected();
    }
}
