// The host's commands. serve publishes the plug-in's object on a running
// ubusd until a signal ends it; run_ubus_command publishes it on a private
// ubusd of its own and runs the real ubus command there (list, call, ...).
// Each returns the program's exit status.
#pragma once

#include "loaded_plugin.h"

#include <string>
#include <vector>

// socket: ubusd's socket, or empty for its default.
int serve(const std::string &socket, const loaded_plugin &plugin);
// args: the ubus command's own arguments, e.g. {"-v", "list"}.
int run_ubus_command(const loaded_plugin &plugin, const std::vector<std::string> &args);

// The plug-in's object published on ubusd and served from the uloop, for
// as long as this lives.
class published_object {
public:
    // socket: ubusd's socket, or empty for its default. ok() tells whether it
    // is published; why not is on standard error.
    published_object(const std::string &socket, const loaded_plugin &plugin);
    ~published_object();
    published_object(const published_object &) = delete;
    published_object &operator=(const published_object &) = delete;

    bool ok() const { return published_; }

private:
    struct ubus_context *ctx_ = nullptr;
    struct ubus_object *object_;
    bool published_ = false;
};
