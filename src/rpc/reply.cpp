#include "rpc/reply.h"

#include "log/log.h"
#include "utl/scoped_blob_buf.h"

#include <cstring>

namespace {

// libubus and ubusd refuse a message over 1 MiB (UBUS_MAX_MSGLEN as the
// platform builds it; no header says), and the caller would never hear of
// the call. The rest of the message is the record's and ubus's own fields.
constexpr size_t max_result_bytes = 1024 * 1024 - 4096;

// Fills the record and sends it; an incomplete record is never sent.
int fill_and_send(struct ubus_context *ctx, struct ubus_request_data *req, blob_buf *buf,
                  const char *result, bool error, const char *reason)
{
    if (blobmsg_add_u32(buf, "error", error ? 1 : 0) != 0) {
        LOGX(2, "blobmsg_add_u32() failure");
        return 1;
    }
    if (blobmsg_add_string(buf, "result", result) != 0) {
        LOGX(2, "blobmsg_add_string() failure");
        return 1;
    }
    if (reason && blobmsg_add_string(buf, "reason", reason) != 0) {
        LOGX(2, "blobmsg_add_string() failure");
        return 1;
    }
    if (ubus_send_reply(ctx, req, buf->head) != 0) {
        LOGX(2, "ubus_send_reply() failure");
        return 1;
    }
    return 0;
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
    if (size_t len = std::strlen(result); !error && len > max_result_bytes) {
        LOGX(3, "result of %zu bytes is more than ubus carries", len);
        result = "ERROR";
        error = true;
        reason = "the answer is more than one ubus message carries (1 MiB)";
    }
    scoped_blob_buf b;
    if (blob_buf_init(&b.buf, 0) != 0) {
        LOGX(2, "blob_buf_init() failure");
        return 1;
    }
    return fill_and_send(ctx, req, &b.buf, result, error, reason);
}
