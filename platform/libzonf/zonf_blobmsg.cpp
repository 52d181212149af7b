// Sections from blobmsg tables that come from outside: checked at every
// depth first, then copied, so that the reads may trust what they walk.
#include "zonf_store.h"

#include "blobmsg_valid.h"

#include <cstring>
#include <new>

using namespace zonf_store;

namespace {

// The fields that attr holds, checked: a root's payload, or a table's.
bool fields_of(const blob_attr *attr, const uint8_t *&data, size_t &len)
{
    if (!attr) {
        len = 0;
        return true;
    }
    if (blob_is_extended(attr)) {
        if (blobmsg_type(attr) != BLOBMSG_TYPE_TABLE || !blobmsg_field_valid(attr))
            return false;
        data = static_cast<const uint8_t *>(blobmsg_data(attr));
        len = blobmsg_data_len(attr);
        return true;
    }
    if (blob_raw_len(attr) < sizeof(blob_attr))
        return false;
    data = static_cast<const uint8_t *>(blob_data(attr));
    len = blob_len(attr);
    return blobmsg_message_valid(data, len);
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
        auto *attr = reinterpret_cast<blob_attr *>(copy + pos);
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

} // extern "C"
