/*
 * Builds the ubus object through which the host offers the plug-in's methods. The table pairs each
 * method name with its handler and its argument policy, and both the object type and the object
 * made at init point to that table. Init reads the log level, configures the logger with it and
 * only then writes its own log lines, so the order of these steps matters.
 */
#include "rpc/plugin.h"

#include "cfg/log_level.h"
#include "cfg/request_tables.h"
#include "base/stored_package.h"
#include "log/log.h"
#include "rpc/check_handler.h"
#include "rpc/discovery_handlers.h"
#include "rpc/handlers.h"
#include "rpc/trust_handlers.h"

#include <cxx/libubus.h>

#include <cstdlib>

namespace {

// Static storage is required: the published object keeps a pointer to this table after init has
// returned.
const struct ubus_method opcua_methods[] = {
    UBUS_METHOD("test_server", server_cb, test_server_policy),
    UBUS_METHOD("test_server_node", server_node_cb, test_server_node_policy),
    UBUS_METHOD("test_value_group", value_group_cb, test_value_group_policy),
    UBUS_METHOD("test_value", value_cb, test_value_policy),
    UBUS_METHOD("list_endpoints", list_endpoints_cb, list_endpoints_policy),
    UBUS_METHOD("browse_node", browse_node_cb, browse_node_policy),
    UBUS_METHOD("client_certificate", client_certificate_cb, timeout_policy),
    UBUS_METHOD("trust_certificate", trust_certificate_cb, trust_certificate_policy),
    UBUS_METHOD("trusted_certificates", trusted_certificates_cb, timeout_policy),
    UBUS_METHOD("forget_certificate", forget_certificate_cb, forget_certificate_policy),
    UBUS_METHOD("check_config", check_config_cb, check_config_policy),
};

struct ubus_object_type opcua_object_type = UBUS_OBJECT_TYPE("opcua_client.rpc", opcua_methods);

} // namespace

extern "C" {

// The logger is configured here, so this entry writes no trace of its own.
struct ubus_object *rpc_opcua_api_init(const struct rpc_daemon_ops *, struct ubus_context *)
{
    try {
        int level = 1;
        std::optional<std::string> unread;
        if (!cfg_read_log_level(level, &unread))
            return nullptr;
        log_init(1, level);
        // The note about the package waits in unread until log_init has set the logger up.
        if (unread)
            cfg_log_package_unread(*unread);
        LOGX(4, "log_level is %d", level);

        // The host owns the object from here on and never hands it back.
        auto *obj = static_cast<ubus_object *>(calloc(1, sizeof(ubus_object)));
        if (!obj) {
            LOGX(2, "calloc() failure");
            return nullptr;
        }
        // calloc zeroed the object, so every member not set here stays zero or null.
        obj->name = "opcua_client.rpc";
        obj->type = &opcua_object_type;
        obj->methods = opcua_methods;
        // UBUS_OBJECT_TYPE counts the table's rows, so a new row needs no second count to be kept
        // in step.
        obj->n_methods = opcua_object_type.n_methods;
        return obj;
    } catch (...) {
        // The host is C: nothing may unwind into it; it publishes nothing.
        return nullptr;
    }
}
}
