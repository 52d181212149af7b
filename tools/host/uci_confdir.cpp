// Every UCI context of the program and of a plug-in it loads reads the
// folder named by UCI_CONFIG_DIR, when that is set: libuci itself always
// reads /etc/config. The definition here comes before libuci's in the
// lookup (the program exports it through host.exports) and hands over to it.
#include <cxx/uci.h>

#include <cstdlib>
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) struct uci_context *uci_alloc_context(void)
{
    using alloc_fn = uci_context *(*)();
    static auto real = reinterpret_cast<alloc_fn>(dlsym(RTLD_NEXT, "uci_alloc_context"));
    uci_context *ctx = real ? real() : nullptr;
    const char *dir = std::getenv("UCI_CONFIG_DIR");
    if (ctx && dir && *dir && uci_set_confdir(ctx, dir) != 0) {
        uci_free_context(ctx);
        return nullptr;
    }
    return ctx;
}
