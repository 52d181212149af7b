// The lenient reads of a section's options: integers of any width, bools
// and decimal texts alike, the way a caller on ubus or a UCI file gives them.
#include "zonf_store.h"

#include <decimal_text.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zonf_store;

namespace {

// A blobmsg integer of any width, read as signed, or a decimal text.
bool field_integer(blob_attr *f, int64_t &value)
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
        return decimal_text(blobmsg_get_string(f), value);
    default:
        return false;
    }
}

// A scalar field as text: a string, or an integer's decimal text.
bool field_text(blob_attr *f, std::string &text)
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

char *text_of(const found &f)
{
    if (f.text)
        return f.text->list ? nullptr : copy(f.text->values[0]);
    if (!f.field)
        return nullptr;
    // A string straight out, without a passing copy; field_text gives the
    // same text.
    if (blobmsg_type(f.field) == BLOBMSG_TYPE_STRING)
        return strdup(blobmsg_get_string(f.field));
    std::string text;
    return field_text(f.field, text) ? copy(text) : nullptr;
}

// A scalar field is a list of one; an array is a list of its scalars.
int field_list(blob_attr *field, zonf_string_list *list)
{
    std::vector<std::string> texts(1);
    if (field_text(field, texts[0]))
        return fill_list(texts, list);
    if (blobmsg_type(field) != BLOBMSG_TYPE_ARRAY)
        return -1;
    texts.clear();
    blob_attr *pos;
    size_t rem;
    blobmsg_for_each_attr(pos, field, rem)
    {
        if (!field_text(pos, texts.emplace_back()))
            return -1;
    }
    return fill_list(texts, list);
}

} // namespace

extern "C" {

char *zonf_section_get_string(zonf_context *ctx, zonf_section *section, const char *key)
{
    if (!ctx)
        return nullptr;
    try {
        return text_of(ctx->lookup(section, key));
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
        if (f.text)
            return fill_list(f.text->values, list);
        return f.field ? field_list(f.field, list) : -1;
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
        bool ok = f.text ? !f.text->list && decimal_text(f.text->values[0].c_str(), v)
                         : f.field && field_integer(f.field, v);
        return ok && v >= min && v <= max ? v : def;
    } catch (...) {
        return def;
    }
}

} // extern "C"
