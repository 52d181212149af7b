// Reading one UCI option as an integer.
#include "ucix.h"

#include <decimal_text.h>

#include <cstring>

namespace {

// A package that the caller has loaded already: loading it again would fail
// as a duplicate, and it is not ours to unload.
uci_package *loaded(uci_context *ctx, const char *package)
{
    uci_element *e;
    uci_foreach_element(&ctx->root, e)
    {
        if (std::strcmp(e->name, package) == 0)
            return uci_to_package(e);
    }
    return nullptr;
}

int option_int(uci_context *ctx, uci_package *pkg, const char *section, const char *option,
               int def)
{
    uci_section *s = uci_lookup_section(ctx, pkg, section);
    uci_option *o = s ? uci_lookup_option(ctx, s, option) : nullptr;
    int value;
    if (!o || o->type != UCI_TYPE_STRING || !decimal_text(o->v.string, value))
        return def;
    return value;
}

} // namespace

extern "C" {

int ucix_get_option_int(uci_context *ctx, const char *package, const char *section,
                        const char *option, int def)
{
    if (!ctx || !package || !section || !option)
        return def;
    if (uci_package *pkg = loaded(ctx, package))
        return option_int(ctx, pkg, section, option, def);
    uci_package *pkg = nullptr;
    if (uci_load(ctx, package, &pkg) != 0 || !pkg)
        return def;
    const int value = option_int(ctx, pkg, section, option, def);
    uci_unload(ctx, pkg);
    return value;
}

} // extern "C"
