// The descriptor of the router vendor's rpcd, which publishes the object
// that the init entry returns.
#include "rpc/plugin.h"

#include <vendor_rpcd/plugin.h>

extern "C" {
__attribute__((visibility("default"))) struct rpc_plugin rpc_plugin = {
    {nullptr, nullptr}, rpc_opcua_api_init, "opcua_client", 0, 600000};
}
