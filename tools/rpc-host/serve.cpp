/*
 * Ties the object's time on the bus to a C++ scope: the constructor connects, publishes and hooks
 * into uloop, and the destructor undoes it in reverse.
 */
#include "commands.h"

#include <cxx/uloop.h>

#include <cstdio>

published_object::published_object(const std::string &socket, const loaded_plugin &plugin)
    : ctx_(ubus_connect(socket.empty() ? nullptr : socket.c_str())), object_(plugin.object())
{
    if (!ctx_) {
        fprintf(stderr, "Failed to connect to ubus\n");
        return;
    }
    int status = ubus_add_object(ctx_, object_);
    if (status != 0) {
        fprintf(stderr, "Failed to publish %s: %s\n", object_->name, ubus_strerror(status));
        return;
    }
    // Lets uloop watch the connection; without it uloop_run would not see incoming calls.
    ubus_add_uloop(ctx_);
    published_ = true;
}

published_object::~published_object()
{
    // Removal needs the live connection, so it comes before ubus_free.
    if (published_)
        ubus_remove_object(ctx_, object_);
    if (ctx_)
        ubus_free(ctx_);
}

int serve(const std::string &socket, const loaded_plugin &plugin)
{
    published_object published(socket, plugin);
    if (!published.ok())
        return 1;
    // uloop ends on SIGINT and SIGTERM.
    uloop_run();
    return 0;
}
