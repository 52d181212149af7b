// The plug-in loaded as the stand-in host loads it (dlopen, the descriptor
// "rpc_plugin", its init entry, the returned object), called through its
// method table with a context whose send_reply keeps the reply.
#pragma once

#include "loaded_plugin.h"

#include <libubus.h>

#include <string>

struct plugin_reply {
    bool sent = false;  // send_reply was called with a well-formed record
    int error = -1;     // the record's "error"
    std::string result; // the record's "result"
};

class plugin_host {
public:
    // Loads and initialises the plug-in; ok() tells, error() says why not.
    explicit plugin_host(const std::string &path);
    plugin_host(const plugin_host &) = delete;
    plugin_host &operator=(const plugin_host &) = delete;

    bool ok() const { return plugin_.object() != nullptr; }
    const std::string &error() const { return plugin_.error(); }

    // Calls a method with a request message; the handler's status and what it replied.
    int call(const std::string &method, struct blob_attr *msg, plugin_reply &reply);

private:
    struct context {
        struct ubus_context ubus{};
        plugin_reply *reply = nullptr;
    };
    static int capture_reply(struct ubus_context *ctx, struct ubus_request_data *req,
                             struct blob_attr *msg);

    loaded_plugin plugin_;
    context context_;
};
