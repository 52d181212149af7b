#include "rpc/handler_support.h"

#include "cfg/bridge_sections.h"
#include "cfg/request_texts.h"
#include "log/log.h"
#include "rpc/reply.h"
#include "utl/client_close.h"
#include "utl/endpoint_cache.h"

#include <algorithm>
#include <chrono>
#include <exception>

void rpc_release_client(server *s)
{
    if (s && s->client) {
        // The caller has its answer, but rpcd serves no one else meanwhile:
        // learning the endpoint for the next call to this server and closing
        // the session share one wait of the server's timeout.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max<int32_t>(s->timeout, 0));
        utl_endpoint_learn(*s, s->client);
        utl_delete_client_until(s->client, deadline);
        s->client = nullptr;
    }
}

bool rpc_arguments_ok(const struct ubus_context *ctx, const struct ubus_request_data *req,
                      const struct blob_attr *msg) noexcept
{
    if (ctx && req && msg)
        return true;
    LOGX(2, "invalid arguments");
    return false;
}

bool rpc_message_ok(const struct blob_attr *msg) noexcept
{
    if (!cfg_request_ok(msg)) {
        reason_note("the request is no well-formed message");
        return false;
    }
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
    if (utl_v_add(out, "", 1) == 0)
        return true;
    LOGX(2, "failed to append NUL");
    return false;
}

rpc_call::rpc_call(struct ubus_context *ctx, struct ubus_request_data *req) : ctx_(ctx), req_(req)
{
    reason_clear();
}

int rpc_call::send(const char *text, bool error, const char *reason)
{
    replied_ = true;
    struct ubus_request_data deferred;
    ubus_defer_request(ctx_, req_, &deferred);
    int status = reply(ctx_, &deferred, text, error, reason);
    ubus_complete_deferred_request(ctx_, &deferred, status);
    return status;
}

int rpc_call::answer_message(struct blob_attr *message)
{
    replied_ = true;
    struct ubus_request_data deferred;
    ubus_defer_request(ctx_, req_, &deferred);
    int status = ubus_send_reply(ctx_, &deferred, message) == 0 ? 0 : 1;
    if (status != 0)
        LOGX(2, "ubus_send_reply() failure");
    ubus_complete_deferred_request(ctx_, &deferred, status);
    return status;
}

int rpc_call::answer(const char *text, const char *reason)
{
    return send(text, false, reason);
}

int rpc_call::fail()
{
    const std::string &why = reason_text();
    return send("ERROR", true, why.empty() ? "the test failed; the log says why" : why.c_str());
}

int rpc_call::unexpected() noexcept
{
    const char *what = "unknown";
    try {
        throw;
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    LOGX(2, "unexpected failure: %s", what);
    if (replied_)
        return 1;
    try {
        return fail();
    } catch (...) {
        return 1;
    }
}
