// A context's sections: their lifetime, their order and the lookups by
// type, parent and name.
#include "zonf_store.h"

#include <cstdlib>
#include <cstring>

extern "C" {

zonf_context *zonf_context_init_blobmsg(void)
{
    // Callers use C linkage, so a failed allocation has to become NULL here rather than an
    // exception.
    try {
        return new zonf_context;
    } catch (...) {
        return nullptr;
    }
}

void zonf_context_free(zonf_context *ctx)
{
    // Each section goes through section_release, so pointers from earlier lists or lookups dangle
    // afterwards.
    delete ctx;
}

zonf_section_list zonf_context_list_sections(zonf_context *ctx)
{
    zonf_section_list list{};
    if (!ctx || ctx->sections.empty())
        return list;
    list.items = static_cast<zonf_section **>(std::calloc(ctx->sections.size(), sizeof(zonf_section *)));
    if (!list.items)
        return list;
    // The items are borrowed pointers into separately allocated sections, so a later append leaves
    // them valid but does not show up in this list.
    for (auto &s : ctx->sections)
        list.items[list.count++] = &s->pub;
    return list;
}

zonf_section_list zonf_section_list_free(zonf_section_list list)
{
    std::free(list.items);
    return {};
}

size_t zonf_context_count_by_type(zonf_context *ctx, const char *type)
{
    size_t n = 0;
    for (size_t i = 0; ctx && type && i < ctx->sections.size(); i++) {
        const char *t = ctx->sections[i]->pub.type;
        // A section appended from blobmsg starts with a null type, and counts for no type until
        // one is set.
        n += t && std::strcmp(t, type) == 0;
    }
    return n;
}

size_t zonf_context_count_by_parent(zonf_context *ctx, const zonf_section *parent)
{
    size_t n = 0;
    // Parents compare by address, so a NULL parent counts the sections that have none.
    for (size_t i = 0; ctx && i < ctx->sections.size(); i++)
        n += ctx->sections[i]->pub.parent == parent;
    return n;
}

zonf_section *zonf_context_find_by_id(zonf_context *ctx, const char *id)
{
    for (size_t i = 0; ctx && id && i < ctx->sections.size(); i++) {
        zonf_section &s = ctx->sections[i]->pub;
        if (s.name && std::strcmp(s.name, id) == 0)
            return &s;
    }
    return nullptr;
}

} // extern "C"
