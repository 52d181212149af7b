// The folders of section main of the UCI package opcua_client: the client
// identity's (option identity_dir), and the trusted certificates' beside it.
#include "utl/identity/client_identity.h"

#include "cfg/stored_package.h"
#include "log/log.h"
#include "utl/c_owner.h"

#include <cxx/uci.h>

#include <memory>

namespace {

std::optional<std::string> stored_option(uci_context *ctx, const char *name)
{
    if (std::optional<std::string> fault = cfg_package_fault(ctx, "opcua_client")) {
        cfg_log_package_unread(*fault);
        return std::nullopt;
    }
    uci_package *pkg = nullptr;
    if (uci_load(ctx, "opcua_client", &pkg) != 0 || !pkg)
        return std::nullopt;
    uci_section *s = uci_lookup_section(ctx, pkg, "main");
    uci_option *o = s ? uci_lookup_option(ctx, s, name) : nullptr;
    std::optional<std::string> value;
    if (o && o->type == UCI_TYPE_STRING && o->v.string)
        value = o->v.string;
    uci_unload(ctx, pkg);
    return value;
}

}  // namespace

std::string utl_main_folder_option(const char *name, const std::string &fallback)
{
    LOG_TRACE();
    c_owner<uci_context, uci_free_context> uci(uci_alloc_context());
    std::optional<std::string> dir = uci ? stored_option(uci.get(), name) : std::nullopt;
    if (!dir || dir->empty())
        return fallback;
    // rpcd and the reader run in folders of their own: a relative path would
    // name a different folder in each.
    if ((*dir)[0] != '/') {
        LOGX(3, "option %s '%s' is not an absolute path: '%s' instead", name, dir->c_str(),
             fallback.c_str());
        return fallback;
    }
    return *dir;
}

std::string utl_identity_dir()
{
    return utl_main_folder_option("identity_dir", IDENTITY_DIR_DEFAULT);
}
