/* Stand-in for libubox's blob attributes: a 32-bit big-endian header (bit 31
 * extended, bits 24-30 id, bits 0-23 length including the header) followed by
 * the payload, attributes padded to 4 bytes. */
#ifndef PLATFORM_BLOB_H
#define PLATFORM_BLOB_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLOB_ATTR_ID_MASK 0x7f000000u
#define BLOB_ATTR_ID_SHIFT 24
#define BLOB_ATTR_LEN_MASK 0x00ffffffu
#define BLOB_ATTR_EXTENDED 0x80000000u
#define BLOB_ATTR_ALIGN 4

struct blob_attr {
    uint32_t id_len; /* big-endian */
    char data[];
};

/* Zero it before the first blob_buf_init; init again reuses the memory. */
struct blob_buf {
    struct blob_attr *head; /* the root attribute, at buf; NULL before init */
    size_t buflen;          /* bytes allocated at buf */
    void *buf;
    size_t open;            /* offset of the innermost open table or array; 0: the root */
};

/* Header fields, inline: every walk over a message reads them per field. */
static inline uint32_t blob_header_word(const struct blob_attr *attr)
{
    const uint8_t *b = (const uint8_t *)&attr->id_len;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

static inline unsigned int blob_id(const struct blob_attr *attr)
{
    return (blob_header_word(attr) & BLOB_ATTR_ID_MASK) >> BLOB_ATTR_ID_SHIFT;
}

static inline bool blob_is_extended(const struct blob_attr *attr)
{
    return (blob_header_word(attr) & BLOB_ATTR_EXTENDED) != 0;
}

/* with header */
static inline size_t blob_raw_len(const struct blob_attr *attr)
{
    return blob_header_word(attr) & BLOB_ATTR_LEN_MASK;
}

/* payload only */
static inline size_t blob_len(const struct blob_attr *attr)
{
    size_t raw = blob_raw_len(attr);
    return raw < sizeof(struct blob_attr) ? 0 : raw - sizeof(struct blob_attr);
}

/* raw length padded to 4 */
static inline size_t blob_pad_len(const struct blob_attr *attr)
{
    return (blob_raw_len(attr) + BLOB_ATTR_ALIGN - 1) & ~(size_t)(BLOB_ATTR_ALIGN - 1);
}

static inline void *blob_data(const struct blob_attr *attr)
{
    return (void *)attr->data;
}

static inline struct blob_attr *blob_next(const struct blob_attr *attr)
{
    return (struct blob_attr *)((const uint8_t *)attr + blob_pad_len(attr));
}

/* Buffers: init gives a root attribute of that id (0-127) with no payload.
 * 0 on success, -1 on failure. */
int blob_buf_init(struct blob_buf *buf, int id);
void blob_buf_free(struct blob_buf *buf);

/* Walks the attributes of a payload; stops at the first one whose length
 * does not fit in what remains. */
#define blob_for_each_attr(pos, attr, rem)                                              \
    for (rem = (attr) ? blob_len(attr) : 0, pos = (struct blob_attr *)((attr) ? blob_data(attr) : NULL); \
         rem >= sizeof(struct blob_attr) && blob_pad_len(pos) <= rem &&                 \
         blob_raw_len(pos) >= sizeof(struct blob_attr);                                 \
         rem -= blob_pad_len(pos), pos = blob_next(pos))

#ifdef __cplusplus
}
#endif

#endif
