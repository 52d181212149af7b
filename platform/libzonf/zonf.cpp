// The section store: sections from a UCI package or from blobmsg tables,
// read leniently the way a caller on ubus expects (integers of any width,
// bools and decimal texts alike).
#include "zonf.h"

#include <uci.h>
#include <uci_decimal.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

struct uci_value {
    std::string key;
    bool list;
    std::vector<std::string> values;
};

// One blobmsg field of a section, by name, for the reads.
struct field_ref {
    const char *name;
    size_t name_len;
    const blob_attr *attr;
};

// A section and, for one from blobmsg, its own copy of the fields with their
// names, in their order: one block, released with the section.
struct store_section {
    zonf_section pub{};
    zonf_context *owner = nullptr;
    std::vector<uci_value> uci; // a section from UCI
    const field_ref *by_name = nullptr;
    size_t field_count = 0;
};

// The name and type go with the section, whoever set them (the store or a
// caller), on every path that drops it.
struct section_release {
    void operator()(store_section *s) const
    {
        std::free(s->pub.name);
        std::free(s->pub.type);
        s->~store_section();
        ::operator delete(s);
    }
};
using section_owner = std::unique_ptr<store_section, section_release>;

// A section with room for count field names and len bytes of fields behind
// it; throws std::bad_alloc.
section_owner new_section(size_t count, size_t len, field_ref *&refs, uint8_t *&fields)
{
    static_assert(sizeof(store_section) % alignof(field_ref) == 0);
    static_assert(sizeof(field_ref) % alignof(blob_attr) == 0);
    // Whole words, so that the copied fields are aligned as attributes.
    const size_t words = (len + sizeof(uint32_t) - 1) / sizeof(uint32_t) * sizeof(uint32_t);
    const size_t names = count * sizeof(field_ref);
    auto *block = static_cast<std::byte *>(::operator new(sizeof(store_section) + names + words));
    section_owner s(new (block) store_section());
    refs = reinterpret_cast<field_ref *>(block + sizeof(store_section));
    fields = reinterpret_cast<uint8_t *>(block + sizeof(store_section) + names);
    std::memset(fields + len, 0, words - len);
    return s;
}

// A blobmsg option as read: a field, or a UCI value.
struct found {
    const blob_attr *field = nullptr;
    const uci_value *value = nullptr;
};

// A blobmsg integer of any width, read as signed.
bool field_integer(const blob_attr *f, int64_t &value)
{
    switch (blobmsg_type(f)) {
    case BLOBMSG_TYPE_INT8:
        value = int8_t(blobmsg_get_u8(f));
        return true;
    case BLOBMSG_TYPE_INT16:
        value = int16_t(blobmsg_get_u16(f));
        return true;
    case BLOBMSG_TYPE_INT32:
        value = int32_t(blobmsg_get_u32(f));
        return true;
    case BLOBMSG_TYPE_INT64:
        value = int64_t(blobmsg_get_u64(f));
        return true;
    case BLOBMSG_TYPE_STRING:
        return uci_decimal(blobmsg_get_string(f), value);
    default:
        return false;
    }
}

// A scalar field as text: a string, or an integer's decimal text.
bool field_text(const blob_attr *f, std::string &text)
{
    if (blobmsg_type(f) == BLOBMSG_TYPE_STRING) {
        text = blobmsg_get_string(f);
        return true;
    }
    int64_t v;
    if (!field_integer(f, v))
        return false;
    text = std::to_string(v);
    return true;
}

char *copy(const std::string &s) { return strdup(s.c_str()); }

// Hands texts over as a list that zonf_string_list_free releases.
int fill_list(const std::vector<std::string> &texts, zonf_string_list *list)
{
    zonf_string_list out{};
    if (!texts.empty()) {
        out.items = static_cast<char **>(std::calloc(texts.size(), sizeof(char *)));
        if (!out.items)
            return -1;
        for (; out.count < texts.size(); out.count++) {
            out.items[out.count] = copy(texts[out.count]);
            if (!out.items[out.count]) {
                zonf_string_list_free(out);
                return -1;
            }
        }
    }
    *list = out;
    return 0;
}

} // namespace

struct zonf_context {
    std::vector<section_owner> sections; // in order of reading or appending

    store_section *own(const zonf_section *s)
    {
        auto *p = s ? static_cast<store_section *>(s->priv) : nullptr;
        return p && p->owner == this && &p->pub == s ? p : nullptr;
    }

    // Takes the section in; throws std::bad_alloc, and then the section goes.
    store_section *add(section_owner s)
    {
        s->owner = this;
        s->pub.priv = s.get();
        sections.push_back(std::move(s));
        return sections.back().get();
    }

    // Of two options of one key, the last holds: the fields are searched
    // from the end.
    found lookup(zonf_section *section, const char *key)
    {
        store_section *s = own(section);
        found f;
        if (!s || !key)
            return f;
        for (const auto &v : s->uci)
            if (v.key == key)
                f.value = &v;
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
};

namespace {

bool append_uci(zonf_context *ctx, const uci_section &from)
{
    field_ref *refs;
    uint8_t *fields;
    store_section *s = ctx->add(new_section(0, 0, refs, fields));
    s->pub.name = strdup(from.name);
    s->pub.type = strdup(from.type);
    if (!s->pub.name || !s->pub.type)
        return false;
    for (size_t i = 0; i < from.n_options; i++) {
        const uci_option &o = from.options[i];
        if (o.type == UCI_TYPE_LIST)
            s->uci.push_back({o.name, true, {o.list, o.list + o.list_len}});
        else
            s->uci.push_back({o.name, false, {o.string}});
    }
    return true;
}

zonf_context *load_uci(uci_context *uci, const char *package)
{
    uci_package *pkg = nullptr;
    if (uci_load(uci, package, &pkg) != 0)
        return nullptr;
    auto ctx = std::make_unique<zonf_context>();
    for (size_t i = 0; i < pkg->n_sections; i++) {
        if (!append_uci(ctx.get(), pkg->sections[i]))
            return nullptr;
    }
    return ctx.release();
}

// The fields that attr holds: a root's payload, or a well-formed table's.
bool fields_of(const blob_attr *attr, const uint8_t *&data, size_t &len)
{
    if (!attr) {
        len = 0;
        return true;
    }
    if (blob_is_extended(attr)) {
        if (blobmsg_type(attr) != BLOBMSG_TYPE_TABLE ||
            !blobmsg_check_attr_len(attr, false, blob_raw_len(attr)))
            return false;
    } else if (blobmsg_parse(nullptr, 0, nullptr, blob_data(attr), blob_len(attr)) != 0) {
        return false;
    }
    data = static_cast<const uint8_t *>(blobmsg_data(attr));
    len = blobmsg_data_len(attr);
    return true;
}

// A section holding its own copy of the checked fields, each named, in their
// order; throws std::bad_alloc.
section_owner section_of_fields(const uint8_t *data, size_t len)
{
    size_t count = 0;
    for (size_t pos = 0; pos < len; ++count)
        pos += blob_pad_len(reinterpret_cast<const blob_attr *>(data + pos));
    field_ref *refs;
    uint8_t *copy;
    section_owner s = new_section(count, len, refs, copy);
    if (len)
        std::memcpy(copy, data, len);
    size_t i = 0;
    for (size_t pos = 0; pos < len; ++i) {
        auto *attr = reinterpret_cast<const blob_attr *>(copy + pos);
        const char *name = blobmsg_name(attr);
        new (&refs[i]) field_ref{name, std::strlen(name), attr};
        pos += blob_pad_len(attr);
    }
    s->by_name = refs;
    s->field_count = count;
    return s;
}

} // namespace

extern "C" {

zonf_context *zonf_context_init_uci(const char *package)
{
    if (!package)
        return nullptr;
    uci_context *uci = uci_alloc_context();
    if (!uci)
        return nullptr;
    zonf_context *ctx = nullptr;
    try {
        ctx = load_uci(uci, package);
    } catch (...) {
        ctx = nullptr;
    }
    uci_free_context(uci);
    return ctx;
}

zonf_context *zonf_context_init_blobmsg(void)
{
    try {
        return new zonf_context;
    } catch (...) {
        return nullptr;
    }
}

zonf_section *zonf_context_append_section_blobmsg(zonf_context *ctx, const blob_attr *attr)
{
    const uint8_t *data = nullptr;
    size_t len = 0;
    if (!ctx || !fields_of(attr, data, len))
        return nullptr;
    try {
        return &ctx->add(section_of_fields(data, len))->pub;
    } catch (...) {
        return nullptr;
    }
}

void zonf_context_free(zonf_context *ctx)
{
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
        n += t && std::strcmp(t, type) == 0;
    }
    return n;
}

size_t zonf_context_count_by_parent(zonf_context *ctx, const zonf_section *parent)
{
    size_t n = 0;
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

char *zonf_section_get_string(zonf_context *ctx, zonf_section *section, const char *key)
{
    if (!ctx)
        return nullptr;
    try {
        found f = ctx->lookup(section, key);
        if (f.value && !f.value->list)
            return copy(f.value->values[0]);
        // A string straight out, without a passing copy; field_text gives
        // the same text.
        if (f.field && blobmsg_type(f.field) == BLOBMSG_TYPE_STRING)
            return strdup(blobmsg_get_string(f.field));
        std::string text;
        if (f.field && field_text(f.field, text))
            return copy(text);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

int zonf_section_get_string_list(zonf_context *ctx, zonf_section *section, const char *key,
                                 zonf_string_list *list)
{
    if (!ctx || !list)
        return -1;
    *list = {};
    try {
        found f = ctx->lookup(section, key);
        if (f.value)
            return fill_list(f.value->values, list);
        if (!f.field)
            return -1;
        std::vector<std::string> texts(1);
        if (field_text(f.field, texts[0]))
            return fill_list(texts, list);
        if (blobmsg_type(f.field) != BLOBMSG_TYPE_ARRAY)
            return -1;
        texts.clear();
        const blob_attr *pos;
        size_t rem;
        blobmsg_for_each_attr(pos, f.field, rem)
        {
            if (!field_text(pos, texts.emplace_back()))
                return -1;
        }
        return fill_list(texts, list);
    } catch (...) {
        return -1;
    }
}

zonf_string_list zonf_string_list_free(zonf_string_list list)
{
    for (size_t i = 0; list.items && i < list.count; i++)
        std::free(list.items[i]);
    std::free(list.items);
    return {};
}

int64_t zonf_section_get_i64(zonf_context *ctx, zonf_section *section, const char *key,
                             int64_t min, int64_t max, int64_t def)
{
    if (!ctx)
        return def;
    try {
        found f = ctx->lookup(section, key);
        int64_t v;
        bool ok = f.value ? !f.value->list && uci_decimal(f.value->values[0].c_str(), v)
                          : f.field && field_integer(f.field, v);
        return ok && v >= min && v <= max ? v : def;
    } catch (...) {
        return def;
    }
}

} // extern "C"
