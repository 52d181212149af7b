// libuci's package reader on arbitrary text, as the section store reads a
// package: import it, walk every section and option, and let it go. Text
// that the stored package's check leaves unread never reaches libuci, as in
// the plug-in.
#include "base/stored_package.h"

#include <cxx/uci.h>

#include <cstdint>
#include <cstdio>

namespace {

// Touches every text the store copies out of a package.
size_t walk(uci_package *pkg)
{
    size_t n = 0;
    uci_element *s;
    uci_foreach_element(&pkg->sections, s)
    {
        n += s->name != nullptr;
        uci_element *o;
        uci_foreach_element(&uci_to_section(s)->options, o)
        {
            uci_option *opt = uci_to_option(o);
            if (opt->type == UCI_TYPE_STRING) {
                n += opt->v.string[0] != 0;
                continue;
            }
            uci_element *v;
            uci_foreach_element(&opt->v.list, v)
                n += v->name[0] != 0;
        }
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 ||
        cfg_package_text_fault({reinterpret_cast<const char *>(data), size}))
        return 0;
    FILE *text = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!text)
        return 0;
    if (uci_context *ctx = uci_alloc_context()) {
        uci_package *pkg = nullptr;
        if (uci_import(ctx, text, "opcua_client", &pkg, true) == 0 && pkg) {
            walk(pkg);
            uci_lookup_section(ctx, pkg, "main");
        }
        // Frees every package that the text declared, too.
        uci_free_context(ctx);
    }
    std::fclose(text);
    return 0;
}
