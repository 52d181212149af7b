// Walks blobmsg data without recursion: a request may nest tables as deep
// as its length allows, far deeper than a stack of calls would survive.
#include "blobmsg_valid.h"

extern "C" {
#include <libubox/blobmsg.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The members of a table or array, or of a message, still to check.
struct members {
    const uint8_t *pos;
    size_t rem;
    bool named;
};

// The attribute's own header, name and scalar payload within bound bytes;
// blobmsg_check_attr_len reads nothing past the bound.
bool attr_valid(const blob_attr *attr, size_t bound, bool named)
{
    if (!blobmsg_check_attr_len(attr, named, bound) || !blob_is_extended(attr))
        return false;
    const auto *hdr = static_cast<const blobmsg_hdr *>(blob_data(attr));
    if (std::memchr(hdr->name, 0, blobmsg_namelen(hdr)))
        return false;
    // libubox takes a longer double too; a reader takes its first 8 bytes.
    return blobmsg_type(attr) != BLOBMSG_TYPE_DOUBLE || blobmsg_data_len(attr) == sizeof(double);
}

bool is_container(const blob_attr *attr)
{
    return blobmsg_type(attr) == BLOBMSG_TYPE_TABLE || blobmsg_type(attr) == BLOBMSG_TYPE_ARRAY;
}

members contents(const blob_attr *attr)
{
    return {static_cast<const uint8_t *>(blobmsg_data(attr)), blobmsg_data_len(attr),
            blobmsg_type(attr) == BLOBMSG_TYPE_TABLE};
}

// Every member fills its list up to its padding, as blobmsg_for_each_attr
// steps: a member whose padding runs past the end, or a tail too short for
// a header, would be skipped silently by a reader.
bool members_valid(members cur)
{
    // Only the lists that go on after a nested one wait here: a chain of
    // tables of one member each, however deep, keeps this empty.
    std::vector<members> outer;
    for (;;) {
        if (cur.rem == 0) {
            if (outer.empty())
                return true;
            cur = outer.back();
            outer.pop_back();
            continue;
        }
        const auto *attr = reinterpret_cast<const blob_attr *>(cur.pos);
        if (!attr_valid(attr, cur.rem, cur.named) || blob_pad_len(attr) > cur.rem)
            return false;
        const size_t step = blob_pad_len(attr);
        members next{cur.pos + step, cur.rem - step, cur.named};
        if (!is_container(attr)) {
            cur = next;
            continue;
        }
        if (next.rem != 0)
            outer.push_back(next);
        cur = contents(attr);
    }
}

bool members_valid_or_refused(members list)
{
    try {
        return members_valid(list);
    } catch (...) {
        return false; // no memory to finish the walk: nothing was shown good
    }
}

} // namespace

bool blobmsg_message_valid(const void *data, size_t len)
{
    if (len == 0)
        return true;
    if (!data || len > BLOB_ATTR_LEN_MASK)
        return false;
    return members_valid_or_refused({static_cast<const uint8_t *>(data), len, true});
}

bool blobmsg_field_valid(const blob_attr *field)
{
    if (!field || !attr_valid(field, blob_raw_len(field), false))
        return false;
    return !is_container(field) || members_valid_or_refused(contents(field));
}
