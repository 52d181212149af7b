// The plug-in's entry: the descriptor that the host finds and the init entry
// it names.
#pragma once

#include <rpcd/plugin.h>

extern "C" {
// The published object, or null when the plug-in cannot start.
struct ubus_object *rpc_opcua_api_init(const struct rpc_daemon_ops *ops, struct ubus_context *ctx);
}
