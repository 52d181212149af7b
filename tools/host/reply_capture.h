// Replies of a plug-in called in the program's own process, without a ubusd:
// ubus_send_reply on a context that a capture watches goes to its sink, and
// ubus_complete_deferred_request (the call's status, sent once the reply
// is out) is taken and kept. The program exports both (host.exports), so that
// a loaded plug-in's calls land here before libubus.
#pragma once

#include <cxx/libubus.h>

#include <functional>

using reply_sink = std::function<int(struct ubus_request_data *req, struct blob_attr *msg)>;

class reply_capture {
public:
    reply_capture(struct ubus_context *ctx, reply_sink sink);
    ~reply_capture();
    reply_capture(const reply_capture &) = delete;
    reply_capture &operator=(const reply_capture &) = delete;

    // The status of the last deferred call completed on the context; -1 none.
    int completed_status() const;
    void forget_completion();

private:
    struct ubus_context *ctx_;
};
