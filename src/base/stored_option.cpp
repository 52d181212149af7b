/*
 * Both readers make a UCI context of their own for each call and check the package for faults
 * before libuci loads it. The text reader then walks from package to section to option, while the
 * integer reader leaves lookup and conversion to ucix. Without a context the first gives no value
 * and the second returns false.
 */
#include "base/stored_option.h"

#include "base/c_owner.h"
#include "base/stored_package.h"

#include <cxx/uci.h>
#include <ucix.h>

namespace {

constexpr const char *package_name = "opcua_client";
constexpr const char *section_name = "main";

using uci_owner = c_owner<uci_context, uci_free_context>;

std::optional<std::string> option_of(uci_context *ctx, const char *option)
{
    if (std::optional<std::string> fault = cfg_package_fault(ctx, package_name)) {
        cfg_log_package_unread(*fault);
        return std::nullopt;
    }
    uci_package *pkg = nullptr;
    if (uci_load(ctx, package_name, &pkg) != 0 || !pkg)
        return std::nullopt;
    uci_section *s = uci_lookup_section(ctx, pkg, section_name);
    uci_option *o = s ? uci_lookup_option(ctx, s, option) : nullptr;
    std::optional<std::string> value;
    // Copied before uci_unload frees the option's string; a list option counts as missing.
    if (o && o->type == UCI_TYPE_STRING && o->v.string)
        value = o->v.string;
    uci_unload(ctx, pkg);
    return value;
}

}  // namespace

std::optional<std::string> stored_main_option(const char *option)
{
    uci_owner uci(uci_alloc_context());
    return uci ? option_of(uci.get(), option) : std::nullopt;
}

bool stored_main_option_int(const char *option, int fallback, int &value,
                            std::optional<std::string> *unread)
{
    uci_owner uci(uci_alloc_context());
    if (!uci)
        return false;
    // Set only once a context exists, so false leaves value as it was.
    value = fallback;
    if (std::optional<std::string> fault = cfg_package_fault(uci.get(), package_name)) {
        if (unread)
            *unread = std::move(fault);
        return true;
    }
    value = ucix_get_option_int(uci.get(), package_name, section_name, option, fallback);
    return true;
}
