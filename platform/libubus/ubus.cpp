// The parts of libubus that a plug-in calls: replies and status texts.
#include "libubus.h"

extern "C" {

// Hands the message to the host's callback and returns its status unchanged. The context is tested
// first, so when both context and msg are absent the result is UBUS_STATUS_CONNECTION_FAILED.
int ubus_send_reply(ubus_context *ctx, ubus_request_data *req, blob_attr *msg)
{
    if (!ctx || !ctx->send_reply)
        return UBUS_STATUS_CONNECTION_FAILED;
    if (!msg)
        return UBUS_STATUS_INVALID_ARGUMENT;
    return ctx->send_reply(ctx, req, msg);
}

const char *ubus_strerror(int status)
{
    static const char *const texts[] = {
        "Success",
        "Invalid command",
        "Invalid argument",
        "Method not found",
        "Not found",
        "No response",
        "Permission denied",
        "Request timed out",
        "Operation not supported",
        "Unknown error",
        "Connection failed",
        "Out of memory",
        "Parsing message data failed",
        "System error",
    };
    // The status is the index, so the texts must follow the enum's order; this catches a missing
    // or extra entry, not a swapped pair.
    static_assert(sizeof texts / sizeof texts[0] == UBUS_STATUS_LAST);
    if (status < 0 || status >= UBUS_STATUS_LAST)
        return "Unknown error";
    return texts[status];
}

} // extern "C"
