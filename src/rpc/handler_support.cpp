/*
 * Guards both ends of an RPC call: the checks before a method runs and the reply after it. Answers
 * and failures alike go through send(), which defers the request, replies on the deferred copy and
 * completes it with the reply's status. The replied_ flag links send() with unexpected(), so that
 * an exception after a reply attempt leads to no second reply.
 */
#include "rpc/handler_support.h"

#include "cfg/bridge_sections.h"
#include "cfg/request_texts.h"
#include "log/log.h"
#include "rpc/method.h"
#include "rpc/reply.h"

#include <exception>

bool rpc_arguments_ok(const struct ubus_context *ctx, const struct ubus_request_data *req,
                      const struct blob_attr *msg) noexcept
{
    if (ctx && req && msg)
        return true;
    LOGX(2, "invalid arguments");
    return false;
}

outcome rpc_message_ok(const struct blob_attr *msg)
{
    if (!cfg_request_ok(msg))
        return outcome::failure("the request is no well-formed message",
                                UA_STATUSCODE_BADDECODINGERROR);
    return cfg_request_texts_ok(msg);
}

bool rpc_reserve_output(utl_v *out)
{
    if (utl_v_add(out, nullptr, 1024) == 0)
        return true;
    LOGX(2, "failed to initialize vector");
    return false;
}

bool rpc_end_output(utl_v *out)
{
    // The literal "" is one byte long, its NUL, so exactly the terminator is added.
    if (utl_v_add(out, "", 1) == 0)
        return true;
    LOGX(2, "failed to append NUL");
    return false;
}

rpc_call::rpc_call(struct ubus_context *ctx, struct ubus_request_data *req) : ctx_(ctx), req_(req)
{}

int rpc_call::send(const char *text, bool error, const char *reason, blob_buf *fields)
{
    // Set before anything is sent: if building the reply throws, unexpected() must already see the
    // attempt.
    replied_ = true;
    struct ubus_request_data deferred;
    ubus_defer_request(ctx_, req_, &deferred);
    int status = fields ? reply_message(ctx_, &deferred, *fields)
                        : reply(ctx_, &deferred, text, error, reason);
    ubus_complete_deferred_request(ctx_, &deferred, status);
    return status;
}

int rpc_call::answer(method_answer &answer)
{
    return send(answer.text(), false, answer.reason(), answer.built_fields());
}

int rpc_call::fail(const outcome &why)
{
    const std::string &reason = why.reason();
    return send("ERROR", true,
                reason.empty() ? "the test failed; the log says why" : reason.c_str(), nullptr);
}

int rpc_call::unexpected() noexcept
{
    const char *what = "unknown";
    try {
        // Rethrows the exception being handled to learn its type; with none in flight this would
        // end the process.
        throw;
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    LOGX(2, "unexpected failure: %s", what);
    if (replied_)
        return 1;
    try {
        // Answering may itself throw, and an exception leaving this noexcept function would end
        // the process.
        return fail(outcome::failure());
    } catch (...) {
        return 1;
    }
}
