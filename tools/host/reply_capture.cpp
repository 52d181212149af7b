#include "reply_capture.h"

#include <dlfcn.h>

#include <map>

namespace {

std::map<struct ubus_context *, reply_sink> &sinks()
{
    static std::map<struct ubus_context *, reply_sink> watched;
    return watched;
}

} // namespace

reply_capture::reply_capture(struct ubus_context *ctx, reply_sink sink) : ctx_(ctx)
{
    sinks()[ctx] = std::move(sink);
}

reply_capture::~reply_capture()
{
    sinks().erase(ctx_);
}

extern "C" __attribute__((visibility("default"))) int
ubus_send_reply(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg)
{
    auto it = sinks().find(ctx);
    if (it != sinks().end()) {
        try {
            return it->second(req, msg);
        } catch (...) {
            return UBUS_STATUS_UNKNOWN_ERROR;
        }
    }
    using send_fn = int (*)(ubus_context *, ubus_request_data *, blob_attr *);
    static auto real = reinterpret_cast<send_fn>(dlsym(RTLD_NEXT, "ubus_send_reply"));
    return real ? real(ctx, req, msg) : UBUS_STATUS_CONNECTION_FAILED;
}
