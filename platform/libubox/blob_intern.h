// Helpers shared by the blob, blobmsg and JSON code of this stand-in; not part
// of the public API.
#pragma once

#include "blob.h"

#include <cstring>

namespace blob_intern {

inline size_t align4(size_t n) { return (n + BLOB_ATTR_ALIGN - 1) & ~size_t(BLOB_ATTR_ALIGN - 1); }

// Wire values are big-endian and may sit at any address in foreign data.
inline uint16_t get_be16(const void *p)
{
    uint8_t b[2];
    std::memcpy(b, p, 2);
    return uint16_t(b[0] << 8 | b[1]);
}
inline uint32_t get_be32(const void *p)
{
    uint8_t b[4];
    std::memcpy(b, p, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
inline uint64_t get_be64(const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return uint64_t(get_be32(b)) << 32 | get_be32(b + 4);
}
inline void put_be16(void *p, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    std::memcpy(p, b, 2);
}
inline void put_be32(void *p, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    std::memcpy(p, b, 4);
}
inline void put_be64(void *p, uint64_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    put_be32(b, uint32_t(v >> 32));
    put_be32(b + 4, uint32_t(v));
}

// Appends an attribute with payload_len zeroed payload bytes (padding
// included) inside the innermost open nest; NULL when it does not fit.
blob_attr *append(blob_buf *buf, unsigned id, bool extended, size_t payload_len);
// Nesting by offsets, so that a growing buffer leaves no dangling cookie.
void *nest_open(blob_buf *buf, blob_attr *attr);
void nest_close(blob_buf *buf, void *cookie);

} // namespace blob_intern
