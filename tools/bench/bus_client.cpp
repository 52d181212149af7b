/*
 * Makes blocking calls on ubus and times them. A call resolves the object's id anew, turns the
 * JSON request into a blob message and invokes the method; keep_reply fills the caller's bus_reply
 * while ubus_invoke is still running.
 */
#include "bus_client.h"

#include <cxx/blobmsg_json.h>
#include <cxx/libubus.h>

#include <cstdlib>
#include <thread>

namespace {

void keep_reply(struct ubus_request *req, int, struct blob_attr *msg)
{
    auto *reply = static_cast<bus_reply *>(req->priv);
    // Taken before the formatting below, so that turning the reply into text does not count as
    // answer time.
    reply->at = std::chrono::steady_clock::now();
    reply->answered = true;
    if (char *text = blobmsg_format_json(msg, true)) {
        reply->json = text;
        std::free(text);
    }
}

} // namespace

bus_client::bus_client(const std::string &socket) : ctx_(ubus_connect(socket.c_str())) {}

bus_client::~bus_client()
{
    if (ctx_)
        ubus_free(ctx_);
}

bool bus_client::wait_for(const std::string &object, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint32_t id = 0;
    while (ctx_ && ubus_lookup_id(ctx_, object.c_str(), &id) != 0) {
        // Tested only after a failed lookup, so even a zero timeout looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ctx_ != nullptr;
}

bus_reply bus_client::call(const std::string &object, const std::string &method,
                           const std::string &request_json, std::chrono::milliseconds timeout)
{
    bus_reply reply;
    uint32_t id = 0;
    blob_buf b{};
    // A step that fails skips the invoke and leaves status at -1 and answered false.
    if (ctx_ && ubus_lookup_id(ctx_, object.c_str(), &id) == 0 && blob_buf_init(&b, 0) == 0 &&
        blobmsg_add_json_from_string(&b, request_json.c_str())) {
        reply.sent = std::chrono::steady_clock::now();
        reply.status = ubus_invoke(ctx_, id, method.c_str(), b.head, keep_reply, &reply,
                                   static_cast<int>(timeout.count()));
    }
    blob_buf_free(&b);
    return reply;
}
