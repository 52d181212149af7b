// The plug-in loaded as the vendor's rpcd loads it (dlopen, the descriptor
// "rpc_plugin", its init entry, the returned object), called in-process
// through its method table, its reply kept by a reply capture.
#pragma once

#include "loaded_plugin.h"
#include "reply_capture.h"

#include <cxx/libubus.h>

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
    int keep_reply(struct blob_attr *msg);

    loaded_plugin plugin_;
    struct ubus_context ubus_ {};
    plugin_reply *reply_ = nullptr;
    reply_capture capture_;
};
