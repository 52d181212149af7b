/*
 * Stands in for two libubus calls and decides by context where each goes. A reply_capture enters
 * its context in one shared map while it lives; a reply on a watched context goes to the sink, and
 * a completion leaves its status in the map entry. Calls on other contexts pass on to the next
 * definition in the lookup order.
 */
#include "reply_capture.h"

#include <dlfcn.h>

#include <map>

namespace {

struct watched {
    reply_sink sink;
    int completed = -1;
};

std::map<struct ubus_context *, watched> &contexts()
{
    // Built at first use, so it exists even for a call made during static initialisation.
    static std::map<struct ubus_context *, watched> all;
    return all;
}

watched *watching(struct ubus_context *ctx)
{
    auto it = contexts().find(ctx);
    return it == contexts().end() ? nullptr : &it->second;
}

template <typename F> F real(const char *name)
{
    // RTLD_NEXT skips this program's own definition; a plain lookup could find it again and
    // recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

reply_capture::reply_capture(struct ubus_context *ctx, reply_sink sink) : ctx_(ctx)
{
    // There is one entry per context: a second capture on it replaces the first one's sink and
    // sets the status back to -1.
    contexts()[ctx] = watched{std::move(sink), -1};
}

reply_capture::~reply_capture()
{
    contexts().erase(ctx_);
}

int reply_capture::completed_status() const
{
    const watched *w = watching(ctx_);
    return w ? w->completed : -1;
}

void reply_capture::forget_completion()
{
    if (watched *w = watching(ctx_))
        w->completed = -1;
}

extern "C" {

__attribute__((visibility("default"))) int
ubus_send_reply(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg)
{
    if (watched *w = watching(ctx)) {
        try {
            return w->sink(req, msg);
        } catch (...) {
            // An exception from the sink ends here as an error status, so it does not unwind
            // through the C interface.
            return UBUS_STATUS_UNKNOWN_ERROR;
        }
    }
    using send_fn = int (*)(ubus_context *, ubus_request_data *, blob_attr *);
    static auto send = real<send_fn>("ubus_send_reply");
    return send ? send(ctx, req, msg) : UBUS_STATUS_CONNECTION_FAILED;
}

// A request of a test has no descriptor of the caller to close: libubus's
// own would close descriptor 0 of a zeroed request.
__attribute__((visibility("default"))) void
ubus_complete_deferred_request(struct ubus_context *ctx, struct ubus_request_data *req, int ret)
{
    if (watched *w = watching(ctx)) {
        // Only the latest status is kept, so forget_completion before a call tells its completion
        // from an earlier one.
        w->completed = ret;
        return;
    }
    using complete_fn = void (*)(ubus_context *, ubus_request_data *, int);
    static auto complete = real<complete_fn>("ubus_complete_deferred_request");
    if (complete)
        complete(ctx, req, ret);
}

} // extern "C"
