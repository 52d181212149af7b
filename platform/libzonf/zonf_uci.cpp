// A context holding a copy of every section of a UCI package: the UCI
// context goes as soon as the package is read.
#include "zonf_store.h"

extern "C" {
#include <uci.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace zonf_store;

namespace {

text_option text_of(uci_option *o)
{
    if (o->type != UCI_TYPE_LIST)
        return {o->e.name, false, {o->v.string}};
    text_option t{o->e.name, true, {}};
    uci_element *e;
    uci_foreach_element(&o->v.list, e)
        t.values.emplace_back(e->name);
    return t;
}

// An anonymous section keeps the name that libuci made up for it
// ("cfg0a1b2c"): that is how UCI itself names it.
bool append_section(zonf_context *ctx, uci_section *from)
{
    field_ref *refs;
    uint8_t *fields;
    section *s = ctx->add(new_section(0, 0, refs, fields));
    s->pub.name = from->e.name ? strdup(from->e.name) : nullptr;
    s->pub.type = strdup(from->type);
    if ((from->e.name && !s->pub.name) || !s->pub.type)
        return false;
    uci_element *e;
    uci_foreach_element(&from->options, e)
        s->texts.push_back(text_of(uci_to_option(e)));
    return true;
}

// Throws std::bad_alloc.
zonf_context *copy_package(uci_package *pkg)
{
    auto ctx = std::make_unique<zonf_context>();
    uci_element *e;
    uci_foreach_element(&pkg->sections, e)
    {
        if (!append_section(ctx.get(), uci_to_section(e)))
            return nullptr;
    }
    return ctx.release();
}

} // namespace

extern "C" {

zonf_context *zonf_context_init_uci(const char *package)
{
    if (!package)
        return nullptr;
    // A program may interpose uci_alloc_context to point every context at
    // a folder of its own, so the context comes from there, folder and all.
    uci_context *uci = uci_alloc_context();
    if (!uci)
        return nullptr;
    zonf_context *ctx = nullptr;
    uci_package *pkg = nullptr;
    if (uci_load(uci, package, &pkg) == 0 && pkg) {
        try {
            ctx = copy_package(pkg);
        } catch (...) {
            ctx = nullptr;
        }
    }
    uci_free_context(uci);
    return ctx;
}

} // extern "C"
