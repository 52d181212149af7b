// The UCI package reader on arbitrary text.
#include <uci.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uci_context *ctx = uci_alloc_context();
    if (!ctx)
        return 0;
    uci_package *pkg = nullptr;
    if (uci_parse_string(ctx, "opcua_client", reinterpret_cast<const char *>(data), size, &pkg) == 0 &&
        pkg) {
        for (size_t i = 0; i < pkg->n_sections; ++i)
            uci_lookup_option(&pkg->sections[i], "debug");
        uci_lookup_section(pkg, "main");
        uci_unload(ctx, pkg);
    }
    uci_free_context(ctx);
    return 0;
}
