#include "cfg/log_level.h"

#include <ucix.h>

#include <memory>

namespace {

struct uci_context_free {
    void operator()(uci_context *ctx) const { uci_free_context(ctx); }
};

}  // namespace

bool cfg_read_log_level(int &level)
{
    std::unique_ptr<uci_context, uci_context_free> uci(uci_alloc_context());
    if (!uci)
        return false;
    level = ucix_get_option_int(uci.get(), "opcua_client", "main", "debug", 1);
    return true;
}
