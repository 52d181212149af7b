/*
 * Sends a method's reply, either as a record built here or as a message the method has built. Both
 * ways measure the payload first and put an "ERROR" record in place of one that is too large. Each
 * step that fails is logged and turns the returned status into 1.
 */
#include "rpc/reply.h"

#include "log/log.h"
#include "base/scoped_blob_buf.h"

#include <cstring>

namespace {

constexpr const char *too_large_reason = "the answer is more than one ubus message carries (1 MiB)";

bool fits(size_t bytes)
{
    // The limit is 1048576 - 4096 = 1044480 bytes: a text of that length passes, one byte more
    // does not.
    if (bytes <= reply_max_bytes)
        return true;
    LOGX(3, "reply of %zu bytes is more than ubus carries", bytes);
    return false;
}

int send(struct ubus_context *ctx, struct ubus_request_data *req, blob_buf &message)
{
    if (ubus_send_reply(ctx, req, message.head) != 0) {
        LOGX(2, "ubus_send_reply() failure");
        return 1;
    }
    return 0;
}

// Fills the record; an incomplete record is never sent.
bool fill(blob_buf *buf, const char *result, bool error, const char *reason)
{
    if (blobmsg_add_u32(buf, "error", error ? 1 : 0) != 0) {
        LOGX(2, "blobmsg_add_u32() failure");
        return false;
    }
    if (blobmsg_add_string(buf, "result", result) != 0) {
        LOGX(2, "blobmsg_add_string() failure");
        return false;
    }
    if (reason && blobmsg_add_string(buf, "reason", reason) != 0) {
        LOGX(2, "blobmsg_add_string() failure");
        return false;
    }
    return true;
}

} // namespace

int reply(struct ubus_context *ctx, struct ubus_request_data *req, const char *result, bool error,
          const char *reason)
{
    LOG_TRACE();
    if (!ctx || !req || !result) {
        LOGX(2, "invalid arguments");
        return 1;
    }
    // Measured before it is built: a text too large is never copied.
    if (!error && !fits(std::strlen(result))) {
        result = "ERROR";
        error = true;
        reason = too_large_reason;
    }
    scoped_blob_buf b;
    if (blob_buf_init(&b.buf, 0) != 0) {
        LOGX(2, "blob_buf_init() failure");
        return 1;
    }
    // A record that fill() could not complete is dropped and the caller gets status 1.
    return fill(&b.buf, result, error, reason) ? send(ctx, req, b.buf) : 1;
}

int reply_message(struct ubus_context *ctx, struct ubus_request_data *req, blob_buf &message)
{
    // blob_len leaves out the root header, which the 4096 spare bytes cover.
    if (!fits(blob_len(message.head)))
        return reply(ctx, req, "ERROR", true, too_large_reason);
    return send(ctx, req, message);
}
