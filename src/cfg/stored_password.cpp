/*
 * Fetches a stored server's password in a chain of checks, each of which ends the call with a
 * noted cause. A UCI context is opened, the package opcua_client is checked and then loaded into
 * it, the named section must be of type server, and its url must equal the caller's before the
 * password option is looked up. Context and package are held by local owners, so each early return
 * releases them. Sections and options found on the way point into the loaded package and are valid
 * only while it is.
 */
#include "cfg/stored_password.h"

#include "base/stored_package.h"
#include "log/log.h"
#include "log/reason.h"
#include "base/c_owner.h"

#include <cxx/uci.h>

#include <cstring>

namespace {

// The package, unloaded with its owner.
struct loaded_package {
    // Borrowed: the context must outlive this object, whose destructor still unloads through it.
    uci_context *ctx;
    uci_package *pkg = nullptr;
    // A failed load leaves pkg null. That is the caller's sign of failure, and it keeps the
    // destructor from unloading.
    explicit loaded_package(uci_context *c) : ctx(c)
    {
        if (uci_load(ctx, "opcua_client", &pkg) != 0)
            pkg = nullptr;
    }
    ~loaded_package()
    {
        if (pkg)
            uci_unload(ctx, pkg);
    }
    loaded_package(const loaded_package &) = delete;
    loaded_package &operator=(const loaded_package &) = delete;
};

}  // namespace

std::optional<std::string> cfg_stored_password(const std::string &section, const std::string &url,
                                               first_cause &causes)
{
    LOG_TRACE();
    // For messages only; the lookup below uses the whole section name.
    const std::string label = reason_part(section, 48);
    c_owner<uci_context, uci_free_context> uci(uci_alloc_context());
    if (!uci) {
        LOGX(2, "uci_alloc_context() failure");
        causes.note(reason_format("option password_from: the stored configuration cannot be read"));
        return std::nullopt;
    }
    if (std::optional<std::string> fault = cfg_package_fault(uci.get(), "opcua_client")) {
        cfg_log_package_unread(*fault);
        causes.note(reason_format("option password_from: %s", reason_part(*fault, 120).c_str()));
        return std::nullopt;
    }
    // Declared after uci, so it is destroyed first: the package is unloaded while its context
    // still exists.
    loaded_package stored(uci.get());
    if (!stored.pkg) {
        LOGX(3, "the stored package opcua_client does not load");
        causes.note(reason_format("option password_from: the stored package opcua_client does not load"));
        return std::nullopt;
    }
    // A name with a NUL in it names no section; libuci would read it cut.
    uci_section *s = section.find('\0') == std::string::npos
                         ? uci_lookup_section(uci.get(), stored.pkg, section.c_str())
                         : nullptr;
    if (!s || !s->type || std::strcmp(s->type, "server") != 0) {
        LOGX(3, "password_from '%s' names no stored server section", label.c_str());
        causes.note(reason_format("option password_from '%s' names no stored server section", label.c_str()));
        return std::nullopt;
    }
    uci_option *stored_url = uci_lookup_option(uci.get(), s, "url");
    if (!stored_url || stored_url->type != UCI_TYPE_STRING || !stored_url->v.string ||
        url != stored_url->v.string) {
        LOGX(3, "password_from '%s': the request's url is not the stored server's", label.c_str());
        causes.note(reason_format("option password_from '%s': the stored password goes only to the stored "
                                  "server's url, not to option url '%s'",
                                  label.c_str(), reason_part(url, 80).c_str()));
        return std::nullopt;
    }
    uci_option *o = uci_lookup_option(uci.get(), s, "password");
    if (!o || o->type != UCI_TYPE_STRING || !o->v.string) {
        LOGX(3, "the stored server section '%s' has no password", label.c_str());
        causes.note(reason_format("option password_from '%s': the stored server section has no password",
                    label.c_str()));
        return std::nullopt;
    }
    // Copied into a string of its own, because the option's text goes away with the package on
    // return.
    return std::string(o->v.string);
}
