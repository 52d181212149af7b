#include "cfg/log_level.h"

#include "cfg/stored_package.h"
#include "utl/c_owner.h"

#include <ucix.h>

#include <memory>

bool cfg_read_log_level(int &level, std::optional<std::string> *unread)
{
    c_owner<uci_context, uci_free_context> uci(uci_alloc_context());
    if (!uci)
        return false;
    level = 1;
    if (std::optional<std::string> fault = cfg_package_fault(uci.get(), "opcua_client")) {
        if (unread)
            *unread = std::move(fault);
        return true;
    }
    level = ucix_get_option_int(uci.get(), "opcua_client", "main", "debug", 1);
    return true;
}
