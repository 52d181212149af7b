/*
 * Calls one method of the plug-in's object inside this process, with no ubusd between.
 * call_command turns the JSON text into a blob message and looks up the handler; invoke runs it
 * with a context whose send_reply hook is print_reply. A reply that cannot be printed sets a flag
 * through the request's priv pointer, which invoke turns into a failing status.
 */
#include "commands.h"

#include "loaded_plugin.h"

#include <libubox/blobmsg_json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct buffer_free {
    void operator()(blob_buf *buf) const { blob_buf_free(buf); }
};

struct text_free {
    void operator()(char *text) const { free(text); }
};

// The reply comes from the plug-in: check every field before printing it. A
// root too short for its own header has no payload to parse, yet is no message.
bool well_formed(const blob_attr *msg)
{
    // The length test comes before blob_len, which subtracts the header size: a raw length of 0
    // would wrap to a huge count.
    return msg && blob_raw_len(msg) >= sizeof(blob_attr) &&
           blobmsg_parse(nullptr, 0, nullptr, blob_data(msg), blob_len(msg)) == 0;
}

// Prints each reply as the ubus client does: indented JSON, then a newline.
int print_reply(ubus_context *, ubus_request_data *req, blob_attr *msg)
{
    auto *unprintable = static_cast<bool *>(req->priv);
    if (!well_formed(msg)) {
        *unprintable = true;
        fprintf(stderr, "Reply is not a well-formed message\n");
        return UBUS_STATUS_INVALID_ARGUMENT;
    }
    std::unique_ptr<char, text_free> text(blobmsg_format_json_indent(msg, true, 0));
    if (!text) {
        *unprintable = true;
        fprintf(stderr, "Failed to format reply data\n");
        return UBUS_STATUS_UNKNOWN_ERROR;
    }
    printf("%s\n", text.get());
    fflush(stdout);
    return UBUS_STATUS_OK;
}

int invoke(ubus_object &obj, const ubus_method &method, blob_attr *msg)
{
    bool unprintable = false;
    ubus_context ctx{};
    ctx.send_reply = print_reply;
    ubus_request_data req{};
    req.object = obj.id;
    req.priv = &unprintable;
    int status;
    try {
        status = method.handler(&ctx, &obj, &req, method.name, msg);
    } catch (...) {
        fprintf(stderr, "Method %s threw an exception\n", method.name);
        return UBUS_STATUS_UNKNOWN_ERROR;
    }
    // The handler's own error wins; only a status of 0 is replaced after an unprintable reply.
    return status == 0 && unprintable ? UBUS_STATUS_UNKNOWN_ERROR : status;
}

} // namespace

int call_command(ubus_object &obj, const std::vector<std::string> &args)
{
    // Zeroed first, so that owner can free it on each return below, even when blob_buf_init fails.
    blob_buf buf{};
    std::unique_ptr<blob_buf, buffer_free> owner(&buf);
    if (blob_buf_init(&buf, 0) != 0)
        return UBUS_STATUS_NO_MEMORY;
    // Parsed before the names are looked up, so bad JSON is reported even for an unknown object.
    // Without a third argument the handler gets an empty message.
    if (args.size() > 2 && !blobmsg_add_json_from_string(&buf, args[2].c_str())) {
        fprintf(stderr, "Failed to parse message data\n");
        return command_reported;
    }
    if (args[0] != obj.name)
        return UBUS_STATUS_NOT_FOUND;
    const ubus_method *method = find_method(obj, args[1]);
    if (!method || !method->handler)
        return UBUS_STATUS_METHOD_NOT_FOUND;
    return invoke(obj, *method, buf.head);
}
