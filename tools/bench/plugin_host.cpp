#include "plugin_host.h"

plugin_host::plugin_host(const std::string &path) : plugin_(path)
{
    context_.ubus.send_reply = capture_reply;
    context_.ubus.priv = &context_;
}

int plugin_host::capture_reply(struct ubus_context *ctx, struct ubus_request_data *,
                               struct blob_attr *msg)
{
    auto *self = static_cast<context *>(ctx->priv);
    if (!self->reply || !msg)
        return UBUS_STATUS_INVALID_ARGUMENT;
    static const blobmsg_policy policy[] = {{"error", BLOBMSG_TYPE_INT32},
                                            {"result", BLOBMSG_TYPE_STRING}};
    blob_attr *tb[2] = {};
    if (blobmsg_parse(policy, 2, tb, blob_data(msg), blob_len(msg)) != 0 || !tb[0] || !tb[1])
        return UBUS_STATUS_INVALID_ARGUMENT;
    self->reply->sent = true;
    self->reply->error = static_cast<int>(blobmsg_get_u32(tb[0]));
    self->reply->result = blobmsg_get_string(tb[1]);
    return UBUS_STATUS_OK;
}

int plugin_host::call(const std::string &method, struct blob_attr *msg, plugin_reply &reply)
{
    reply = plugin_reply{};
    ubus_object *object = plugin_.object();
    if (!object)
        return UBUS_STATUS_NOT_FOUND;
    const ubus_method *m = find_method(*object, method);
    if (!m || !m->handler)
        return UBUS_STATUS_METHOD_NOT_FOUND;
    context_.reply = &reply;
    ubus_request_data req{};
    int status = m->handler(&context_.ubus, object, &req, m->name, msg);
    context_.reply = nullptr;
    return status;
}
