// Reading one UCI option as an integer.
#include "ucix.h"
#include "uci_decimal.h"

extern "C" {

int ucix_get_option_int(uci_context *ctx, const char *package, const char *section,
                        const char *option, int def)
{
    uci_package *pkg = nullptr;
    if (!ctx || !package || !section || !option || uci_load(ctx, package, &pkg) != 0)
        return def;
    int value = def;
    uci_option *o = uci_lookup_option(uci_lookup_section(pkg, section), option);
    if (o && o->type == UCI_TYPE_STRING && !uci_decimal(o->string, value))
        value = def;
    uci_unload(ctx, pkg);
    return value;
}

} // extern "C"
