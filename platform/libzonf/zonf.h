/* Stand-in for libzonf, the section store: sections of configuration from a
 * UCI package or from blobmsg tables. */
#ifndef PLATFORM_ZONF_H
#define PLATFORM_ZONF_H

#include <libubox/blobmsg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zonf_context zonf_context;

typedef struct zonf_section {
    struct zonf_section *parent; /* a section of the same context, or NULL */
    char *name;                  /* the section's id, or NULL; malloc'd, owned by the context */
    char *type;                  /* malloc'd, owned by the context */
    void *priv;                  /* the store's own */
} zonf_section;

typedef struct {
    zonf_section **items;
    size_t count;
} zonf_section_list;

typedef struct {
    char **items;
    size_t count;
} zonf_string_list;

zonf_context *zonf_context_init_uci(const char *package);
zonf_context *zonf_context_init_blobmsg(void);
/* A new section whose options are the blobmsg fields of attr's payload (attr
 * may be a root attribute or a blobmsg table; NULL gives an empty section). */
zonf_section *zonf_context_append_section_blobmsg(zonf_context *ctx, const struct blob_attr *attr);
void zonf_context_free(zonf_context *ctx);

zonf_section_list zonf_context_list_sections(zonf_context *ctx);
zonf_section_list zonf_section_list_free(zonf_section_list list);
size_t zonf_context_count_by_type(zonf_context *ctx, const char *type);
size_t zonf_context_count_by_parent(zonf_context *ctx, const zonf_section *parent);
zonf_section *zonf_context_find_by_id(zonf_context *ctx, const char *id);

/* A fresh text (release with free), or NULL when absent. */
char *zonf_section_get_string(zonf_context *ctx, zonf_section *section, const char *key);
/* 0 with list filled; non-zero when absent. */
int zonf_section_get_string_list(zonf_context *ctx, zonf_section *section, const char *key,
                                 zonf_string_list *list);
zonf_string_list zonf_string_list_free(zonf_string_list list);
/* The value when present and within [min;max], else def. */
int64_t zonf_section_get_i64(zonf_context *ctx, zonf_section *section, const char *key,
                             int64_t min, int64_t max, int64_t def);

#ifdef __cplusplus
}
#endif

#endif
