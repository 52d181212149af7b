/*
 * Calls a handler directly and catches its reply: call points reply_ at the caller's record, the
 * handler's reply arrives through capture_ in keep_reply, and that fills the record.
 */
#include "plugin_host.h"

plugin_host::plugin_host(const std::string &path)
    : plugin_(path),
      capture_(&ubus_, [this](struct ubus_request_data *, struct blob_attr *msg) {
          return keep_reply(msg);
      })
{
}

int plugin_host::keep_reply(struct blob_attr *msg)
{
    // reply_ is set only while a handler runs, so a reply at any other time is refused.
    if (!reply_ || !msg)
        return UBUS_STATUS_INVALID_ARGUMENT;
    static const blobmsg_policy policy[] = {{"error", BLOBMSG_TYPE_INT32},
                                            {"result", BLOBMSG_TYPE_STRING}};
    blob_attr *tb[2] = {};
    if (blobmsg_parse(policy, 2, tb, blob_data(msg), blob_len(msg)) != 0 || !tb[0] || !tb[1])
        return UBUS_STATUS_INVALID_ARGUMENT;
    // Nothing is written until both fields are found with the right type, so a malformed reply
    // leaves sent false and error -1.
    reply_->sent = true;
    reply_->error = static_cast<int>(blobmsg_get_u32(tb[0]));
    reply_->result = blobmsg_get_string(tb[1]);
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
    reply_ = &reply;
    ubus_request_data req{};
    int status = m->handler(&ubus_, object, &req, m->name, msg);
    reply_ = nullptr;
    return status;
}
