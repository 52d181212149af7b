// test_value_group and test_value: read a whole value group, or a single
// value, and answer with the text that the reads assemble.
#include "rpc/handlers.h"

#include "cfg/bridge_value.h"
#include "cfg/bridge_value_group.h"
#include "log/log.h"
#include "log/reason.h"
#include "rpc/handler_support.h"
#include "rpc/method.h"
#include "read/group.h"
#include "read/group_reason.h"
#include "read/read.h"

namespace {

// Reads the first value group of the loaded master. Any result of zero or more still answers with
// the text, and utl_group_reason supplies the reason beside it.
class test_value_group_method : public bridged_method<master, cfg_load_value_group_blobmsg> {
public:
    test_value_group_method() : bridged_method("cfg_load_value_group_blobmsg") {}
    outcome run(call_config &config, method_answer &answer) override
    {
        // out_ belongs to the method object, which value_group_cb keeps until rpc_handle has
        // returned, so the text taken from it is still there after run().
        if (!rpc_reserve_output(&out_.v))
            return outcome::failure();
        value_group *g = loaded_->value_groups[0].get();
        const group_read read = utl_extract_values_outcome(g, &out_.v, config.sessions());
        if (read.result < 0) {
            LOGX(2, "utl_extract_values() failure");
            return outcome::failure(read.first_failure);
        }
        // Ends the output once the reads have added to it and before its text is taken. A failure
        // here still passes on the first failed read.
        if (!rpc_end_output(&out_.v))
            return outcome::failure(read.first_failure);
        answer.set_text(rpc_output_text(out_.v),
                        utl_group_reason(*g, read.result, read.first_failure));
        return {};
    }

private:
    owned_vector out_;
};

class test_value_method : public bridged_method<value, cfg_load_value_blobmsg> {
public:
    test_value_method() : bridged_method("cfg_load_value_blobmsg") {}
    outcome run(call_config &config, method_answer &answer) override
    {
        if (!rpc_reserve_output(&out_.v))
            return outcome::failure();
        const value_read read = utl_extract_value_outcome(loaded_, &out_.v, config.sessions());
        if (read.result < 0) {
            LOGX(2, "utl_extract_value() failure");
            return read.why;
        }
        // An ok read.why would hide the failure to end the output, so a plain failure takes its
        // place; otherwise the read's own reason is kept.
        if (!rpc_end_output(&out_.v))
            return read.why.ok() ? outcome::failure() : read.why;
        // Result 1 marks a text that is a replacement, and the reason says why it is shown. Any
        // other result that gets here, such as 0, leaves the reason empty.
        answer.set_text(rpc_output_text(out_.v),
                        read.result == 1 ? reason_cut("replacement shown: " + read.why.reason())
                                         : "");
        return {};
    }

private:
    owned_vector out_;
};

}  // namespace

extern "C" int value_group_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    test_value_group_method method;
    return rpc_handle(method, ctx, req, msg);
}

extern "C" int value_cb(struct ubus_context *ctx, struct ubus_object *,
                        struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    test_value_method method;
    return rpc_handle(method, ctx, req, msg);
}
