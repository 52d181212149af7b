/* Stand-in for libubox's blobmsg: named, typed fields inside blob attributes.
 * An extended attribute's payload starts with a big-endian 16-bit name length,
 * the name and a NUL, padded to 4 bytes; the value follows. */
#ifndef PLATFORM_BLOBMSG_H
#define PLATFORM_BLOBMSG_H

#include "blob.h"

#ifdef __cplusplus
extern "C" {
#endif

enum blobmsg_type {
    BLOBMSG_TYPE_UNSPEC = 0,
    BLOBMSG_TYPE_ARRAY = 1,
    BLOBMSG_TYPE_TABLE = 2,
    BLOBMSG_TYPE_STRING = 3,
    BLOBMSG_TYPE_INT64 = 4,
    BLOBMSG_TYPE_INT32 = 5,
    BLOBMSG_TYPE_INT16 = 6,
    BLOBMSG_TYPE_INT8 = 7,
    BLOBMSG_TYPE_DOUBLE = 8,
    BLOBMSG_TYPE_BOOL = BLOBMSG_TYPE_INT8,
};

struct blobmsg_hdr {
    uint16_t namelen; /* big-endian */
    uint8_t name[];
};

struct blobmsg_policy {
    const char *name;
    enum blobmsg_type type;
};

/* Field accessors; callers check well-formedness first (blobmsg_parse,
 * blobmsg_check_attr_len). Of a non-extended attribute (a root) the data are
 * its whole payload. A getter of a value shorter than its type gives 0. */
static inline int blobmsg_type(const struct blob_attr *attr)
{
    return (int)blob_id(attr);
}

static inline size_t blobmsg_hdrlen(size_t namelen)
{
    return (sizeof(uint16_t) + namelen + 1 + BLOB_ATTR_ALIGN - 1) & ~(size_t)(BLOB_ATTR_ALIGN - 1);
}

static inline size_t blobmsg_namelen_of(const struct blob_attr *attr)
{
    const uint8_t *b = (const uint8_t *)attr->data;
    return (size_t)b[0] << 8 | b[1];
}

static inline const char *blobmsg_name(const struct blob_attr *attr)
{
    if (!attr || !blob_is_extended(attr) || blob_len(attr) < sizeof(uint16_t))
        return "";
    if (blobmsg_hdrlen(blobmsg_namelen_of(attr)) > blob_len(attr))
        return "";
    return attr->data + sizeof(uint16_t);
}

static inline size_t blobmsg_data_len(const struct blob_attr *attr)
{
    if (!attr)
        return 0;
    size_t len = blob_len(attr);
    if (!blob_is_extended(attr))
        return len;
    if (len < sizeof(uint16_t))
        return 0;
    size_t hdrlen = blobmsg_hdrlen(blobmsg_namelen_of(attr));
    return hdrlen > len ? 0 : len - hdrlen;
}

/* A non-extended attribute (a root) holds its fields right after the header. */
static inline void *blobmsg_data(const struct blob_attr *attr)
{
    if (!attr)
        return NULL;
    char *payload = (char *)blob_data(attr);
    if (!blob_is_extended(attr))
        return payload;
    return payload + (blob_len(attr) - blobmsg_data_len(attr));
}
/* True when attr, within len bytes, is a well-formed blobmsg field: lengths
 * within the buffer, name NUL-terminated (and not empty when name is set),
 * known type, string ending with its NUL, exact integer sizes, and nested
 * tables (named fields) and arrays well formed in turn, at any depth. */
bool blobmsg_check_attr_len(const struct blob_attr *attr, bool name, size_t len);

static inline const char *blobmsg_get_string(const struct blob_attr *attr)
{
    return attr ? (const char *)blobmsg_data(attr) : NULL;
}
uint8_t blobmsg_get_u8(const struct blob_attr *attr);
bool blobmsg_get_bool(const struct blob_attr *attr);
uint16_t blobmsg_get_u16(const struct blob_attr *attr);
uint32_t blobmsg_get_u32(const struct blob_attr *attr);
uint64_t blobmsg_get_u64(const struct blob_attr *attr);
double blobmsg_get_double(const struct blob_attr *attr);

/* Clears tb, then stores each field whose name and type match a policy entry
 * (type unspec matches any); of two matching fields the first is kept. The
 * whole buffer is checked first: a malformed field or buffer gives -1 with tb
 * left empty. An empty buffer gives 0. */
int blobmsg_parse(const struct blobmsg_policy *policy, int policy_len, struct blob_attr **tb,
                  void *data, size_t len);

/* Appending; 0 on success, negative on failure. */
int blobmsg_add_field(struct blob_buf *buf, int type, const char *name, const void *data,
                      size_t len);
int blobmsg_add_string(struct blob_buf *buf, const char *name, const char *string);
int blobmsg_add_u8(struct blob_buf *buf, const char *name, uint8_t val);
int blobmsg_add_u16(struct blob_buf *buf, const char *name, uint16_t val);
int blobmsg_add_u32(struct blob_buf *buf, const char *name, uint32_t val);
int blobmsg_add_u64(struct blob_buf *buf, const char *name, uint64_t val);
int blobmsg_add_double(struct blob_buf *buf, const char *name, double val);
/* Nesting: open returns a cookie for close, or NULL on failure. Cookies are
 * offsets, valid however the buffer grows. */
void *blobmsg_open_table(struct blob_buf *buf, const char *name);
void *blobmsg_open_array(struct blob_buf *buf, const char *name);
void blobmsg_close_table(struct blob_buf *buf, void *cookie);
void blobmsg_close_array(struct blob_buf *buf, void *cookie);

#define blobmsg_for_each_attr(pos, attr, rem)                                                     \
    for (rem = (attr) ? blobmsg_data_len(attr) : 0,                                               \
        pos = (struct blob_attr *)((attr) ? blobmsg_data(attr) : NULL);                           \
         rem >= sizeof(struct blob_attr) && blob_pad_len(pos) <= rem &&                           \
         blob_raw_len(pos) >= sizeof(struct blob_attr);                                           \
         rem -= blob_pad_len(pos), pos = blob_next(pos))

#ifdef __cplusplus
}
#endif

#endif
