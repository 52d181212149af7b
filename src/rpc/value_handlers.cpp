// Handlers of test_value_group and test_value: read a whole value group, or a
// single value, and answer with the text that the reads assemble. Each reads
// top-down: the call's checks, the bridge, the output's room, the read, the
// reply; what the call loaded and opened goes after the reply, with its owner.
#include "rpc/handlers.h"

#include "cfg/bridge_value.h"
#include "cfg/bridge_value_group.h"
#include "log/log.h"
#include "log/reason.h"
#include "rpc/call_config.h"
#include "rpc/handler_support.h"
#include "utl/read/group.h"
#include "utl/read/group_reason.h"
#include "utl/read/read.h"

namespace {

// Null for an empty reason: the reply then has none.
const char *reason_or_null(const std::string &reason)
{
    return reason.empty() ? nullptr : reason.c_str();
}

}  // namespace

extern "C" int value_group_cb(struct ubus_context *ctx, struct ubus_object *,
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
        master *m = config.hold(cfg_load_value_group_blobmsg(msg));
        if (!m) {
            LOGX(2, "cfg_load_value_group_blobmsg() failure");
            return call.fail();
        }
        owned_vector out;
        if (!rpc_reserve_output(&out.v))
            return call.fail();
        value_group *g = m->value_groups[0].get();
        reason_watch reads;  // the group's own causes, apart from the loaders'
        int result = utl_extract_values(g, &out.v, config.sessions());
        if (result < 0) {
            LOGX(2, "utl_extract_values() failure");
            return call.fail();
        }
        if (!rpc_end_output(&out.v))
            return call.fail();
        return call.answer(rpc_output_text(out.v), reason_or_null(utl_group_reason(*g, result, reads.text())));
    } catch (...) {
        return call.unexpected();
    }
}

extern "C" int value_cb(struct ubus_context *ctx, struct ubus_object *,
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
        value *v = config.hold(cfg_load_value_blobmsg(msg));
        if (!v) {
            LOGX(2, "cfg_load_value_blobmsg() failure");
            return call.fail();
        }
        owned_vector out;
        if (!rpc_reserve_output(&out.v))
            return call.fail();
        int result = utl_extract_value(v, &out.v, config.sessions());
        if (result < 0) {
            LOGX(2, "utl_extract_value() failure");
            return call.fail();
        }
        if (!rpc_end_output(&out.v))
            return call.fail();
        std::string reason = result == 1 ? reason_cut("replacement shown: " + reason_text()) : "";
        return call.answer(rpc_output_text(out.v), reason_or_null(reason));
    } catch (...) {
        return call.unexpected();
    }
}
