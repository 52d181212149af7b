// Sections in one block with their copied fields, and the context's lookups.
#include "zonf_store.h"

extern "C" {
#include <libubox/blob.h>
}

#include <cstdlib>
#include <cstring>
#include <new>

namespace zonf_store {

void section_release::operator()(section *s) const
{
    std::free(s->pub.name);
    std::free(s->pub.type);
    s->~section();
    ::operator delete(s);
}

section_owner new_section(size_t count, size_t len, field_ref *&refs, uint8_t *&fields)
{
    static_assert(sizeof(section) % alignof(field_ref) == 0);
    static_assert(sizeof(field_ref) % alignof(uint32_t) == 0);
    // Whole words, so that the copied fields are aligned as attributes.
    const size_t words = (len + sizeof(uint32_t) - 1) / sizeof(uint32_t) * sizeof(uint32_t);
    const size_t names = count * sizeof(field_ref);
    auto *block = static_cast<std::byte *>(::operator new(sizeof(section) + names + words));
    section_owner s(new (block) section());
    refs = reinterpret_cast<field_ref *>(block + sizeof(section));
    fields = reinterpret_cast<uint8_t *>(block + sizeof(section) + names);
    std::memset(fields + len, 0, words - len);
    return s;
}

} // namespace zonf_store

using namespace zonf_store;

section *zonf_context::own(const zonf_section *s)
{
    auto *p = s ? static_cast<section *>(s->priv) : nullptr;
    return p && p->owner == this && &p->pub == s ? p : nullptr;
}

section *zonf_context::add(section_owner s)
{
    s->owner = this;
    s->pub.priv = s.get();
    sections.push_back(std::move(s));
    return sections.back().get();
}

// The fields are searched from the end, so that a later one hides an
// earlier one of the same name.
found zonf_context::lookup(zonf_section *from, const char *key)
{
    section *s = own(from);
    found f;
    if (!s || !key)
        return f;
    for (const auto &t : s->texts)
        if (t.key == key)
            f.text = &t;
    const size_t key_len = std::strlen(key);
    for (size_t i = s->field_count; i-- > 0;) {
        const field_ref &r = s->by_name[i];
        if (r.name_len == key_len && std::memcmp(r.name, key, key_len) == 0) {
            f.field = r.attr;
            break;
        }
    }
    return f;
}
