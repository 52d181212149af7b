// The store behind zonf.h, shared by its parts: a section with its options,
// either texts from UCI or its own copy of blobmsg fields, and the context
// that owns the sections in order.
#pragma once

#include "zonf.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zonf_store {

// An option of a section from UCI: one text, or a list of them.
struct text_option {
    std::string key;
    bool list;
    std::vector<std::string> values;
};

// One blobmsg field of a section, by name, for the reads.
struct field_ref {
    const char *name;
    size_t name_len;
    blob_attr *attr; // into the section's own copy of the fields
};

// A section and, for one from blobmsg, its own copy of the fields with their
// names, in their order: one block, released with the section.
struct section {
    zonf_section pub{};
    zonf_context *owner = nullptr;
    std::vector<text_option> texts; // a section from UCI
    const field_ref *by_name = nullptr;
    size_t field_count = 0;
};

// The name and type go with the section, whoever set them (the store or a
// caller), on every path that drops it.
struct section_release {
    void operator()(section *s) const;
};
using section_owner = std::unique_ptr<section, section_release>;

// A section with room for count field names and len bytes of fields behind
// it; throws std::bad_alloc.
section_owner new_section(size_t count, size_t len, field_ref *&refs, uint8_t *&fields);

// An option as read: a blobmsg field, or a UCI option.
struct found {
    blob_attr *field = nullptr;
    const text_option *text = nullptr;
};

} // namespace zonf_store

struct zonf_context {
    std::vector<zonf_store::section_owner> sections; // in order of reading or appending

    // The store's section behind s, when s is one of this context's.
    zonf_store::section *own(const zonf_section *s);
    // Takes the section in; throws std::bad_alloc, and then the section goes.
    zonf_store::section *add(zonf_store::section_owner s);
    // Of two options of one key, the last holds.
    zonf_store::found lookup(zonf_section *section, const char *key);
};
