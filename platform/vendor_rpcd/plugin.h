/* The plug-in descriptor that the router vendor's RPC daemon finds with
 * dlsym: its init entry returns the object, which the daemon publishes.
 * Shared by the plug-in and rpc-host, which loads plug-ins as that daemon
 * does. */
#ifndef VENDOR_RPCD_PLUGIN_H
#define VENDOR_RPCD_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <libubus.h>

struct rpc_plugin_link {
    struct rpc_plugin_link *next;
    struct rpc_plugin_link *prev;
};

/* Passed to the init entry; the plug-in reads none of it. */
struct rpc_daemon_ops;

typedef struct ubus_object *(*rpc_plugin_init_t)(const struct rpc_daemon_ops *ops,
                                                 struct ubus_context *ctx);

struct rpc_plugin {
    struct rpc_plugin_link list; /* the host's, zero in the file */
    rpc_plugin_init_t init;
    const char *name;
    uint32_t flags;   /* read by the host only */
    uint32_t timeout; /* read by the host only */
};

#define RPC_PLUGIN_SYMBOL "rpc_plugin"

#ifdef __cplusplus
}
#endif

#endif
