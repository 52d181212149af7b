#include "cfg/log_level.h"

#include "utl/c_owner.h"

#include <ucix.h>

#include <memory>

bool cfg_read_log_level(int &level)
{
    c_owner<uci_context, uci_free_context> uci(uci_alloc_context());
    if (!uci)
        return false;
    level = ucix_get_option_int(uci.get(), "opcua_client", "main", "debug", 1);
    return true;
}
