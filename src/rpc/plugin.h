// The plug-in's init entry, which both descriptors name (src/rpc/descriptors).
#pragma once

struct rpc_daemon_ops;
struct ubus_context;
struct ubus_object;

extern "C" {
// The object to publish, or null when the plug-in cannot start.
struct ubus_object *rpc_opcua_api_init(const struct rpc_daemon_ops *ops, struct ubus_context *ctx);
}
