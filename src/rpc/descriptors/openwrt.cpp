// The descriptor of stock OpenWrt's rpcd, whose plug-ins publish their
// objects themselves and answer with a ubus status.
#include "log/log.h"
#include "rpc/plugin.h"

// rpcd's header defines _GNU_SOURCE itself, without a value.
#undef _GNU_SOURCE
extern "C" {
#include <rpcd/plugin.h>
}

namespace {

int openwrt_init(const struct rpc_daemon_ops *ops, struct ubus_context *ctx)
{
    // A daemon that expects the object back passes no context.
    if (!ctx)
        return UBUS_STATUS_INVALID_ARGUMENT;
    try {
        ubus_object *obj = rpc_opcua_api_init(ops, ctx);
        if (!obj)
            return UBUS_STATUS_UNKNOWN_ERROR;
        // On success the daemon's context holds the object until it unloads
        // the plug-in; a refused one is never referenced again.
        int status = ubus_add_object(ctx, obj);
        if (status != 0) {
            LOGX(2, "ubus_add_object() failure (%s)", ubus_strerror(status));
            free(obj);
        }
        return status;
    } catch (...) {
        return UBUS_STATUS_UNKNOWN_ERROR;
    }
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) struct rpc_plugin rpc_plugin = {{}, openwrt_init};
}
