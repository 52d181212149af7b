// Reading one UCI option as an integer.
#include "ucix.h"

#include <charconv>
#include <cstring>

namespace {

// The whole text as a decimal int, with an optional sign.
bool parse_int(const char *text, int &value)
{
    const char *end = text + std::strlen(text);
    if (*text == '+' && text[1] != '-')
        text++;
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && text != end;
}

} // namespace

extern "C" {

int ucix_get_option_int(uci_context *ctx, const char *package, const char *section,
                        const char *option, int def)
{
    uci_package *pkg = nullptr;
    if (!ctx || !package || !section || !option || uci_load(ctx, package, &pkg) != 0)
        return def;
    int value = def;
    uci_option *o = uci_lookup_option(uci_lookup_section(pkg, section), option);
    if (o && o->type == UCI_TYPE_STRING && !parse_int(o->string, value))
        value = def;
    uci_unload(ctx, pkg);
    return value;
}

} // extern "C"
