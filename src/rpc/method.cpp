#include "rpc/method.h"

#include "log/log.h"
#include "rpc/handler_support.h"
#include "session/memory_budget.h"

int rpc_handle(rpc_method &method, struct ubus_context *ctx, struct ubus_request_data *req,
               struct blob_attr *msg) noexcept
{
    // The call's deadlines count from here: whatever comes before a server
    // is asked (the checks, the loading) is part of its timeout too.
    const steady_time arrived = std::chrono::steady_clock::now();
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        if (outcome checked = rpc_message_ok(msg); !checked.ok())
            return call.fail(checked);
        call_config config(arrived);
        // A refusal of the call's memory budget that no step gave as its
        // cause stands first: the failure follows from it.
        if (outcome loaded = method.load(msg, config); !loaded.ok()) {
            LOGX(2, "%s() failure", method.bridge_name());
            return call.fail(loaded.after(call_memory_budget_cause()));
        }
        method_answer answer;
        if (outcome tested = method.run(config, answer); !tested.ok())
            return call.fail(tested.after(call_memory_budget_cause()));
        return call.answer(answer);
    } catch (...) {
        return call.unexpected();
    }
}
