#include "rpc/reply.h"

#include "log/log.h"
#include "utl/scoped_blob_buf.h"

namespace {

// Fills the record and sends it; an incomplete record is never sent.
int fill_and_send(struct ubus_context *ctx, struct ubus_request_data *req, blob_buf *buf,
                  const char *result, bool error)
{
    if (blobmsg_add_u32(buf, "error", error ? 1 : 0) != 0) {
        LOGX(2, "blobmsg_add_u32() failure");
        return 1;
    }
    if (blobmsg_add_string(buf, "result", result) != 0) {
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

int reply(struct ubus_context *ctx, struct ubus_request_data *req, const char *result, bool error)
{
    LOG_TRACE();
    if (!ctx || !req || !result) {
        LOGX(2, "invalid arguments");
        return 1;
    }
    scoped_blob_buf b;
    if (blob_buf_init(&b.buf, 0) != 0) {
        LOGX(2, "blob_buf_init() failure");
        return 1;
    }
    return fill_and_send(ctx, req, &b.buf, result, error);
}
