/* libzonf, the section store: sections of configuration from a
 * UCI package or from blobmsg tables, listed in the order they were read or
 * appended. Reads are lenient: an integer read takes a blobmsg integer of
 * any width (signed), a bool, or a text that is wholly a decimal number (as
 * UCI gives them); a text read of a blobmsg integer gives its decimal text;
 * a list read of a single text gives a list of one. Of two options of one
 * key the last holds. */
#ifndef PLATFORM_ZONF_H
#define PLATFORM_ZONF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Inside the C linkage: libubox's headers declare none of their own. */
#include <libubox/blobmsg.h>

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

/* Every section of the package, in file order, with its UCI name (generated
 * for an anonymous one) and type; NULL when the package does not load. */
zonf_context *zonf_context_init_uci(const char *package);
zonf_context *zonf_context_init_blobmsg(void);
/* A new section whose options are the blobmsg fields of attr: a root
 * attribute (not extended: its payload) or a blobmsg table (its data); NULL
 * gives an empty section. The section keeps its own copy of the fields, so
 * attr may go right after. NULL when attr is malformed at any depth (see
 * blobmsg_valid.h) or another type. */
zonf_section *zonf_context_append_section_blobmsg(zonf_context *ctx, const struct blob_attr *attr);
/* Releases the sections with their name and type texts; NULL is fine. */
void zonf_context_free(zonf_context *ctx);

zonf_section_list zonf_context_list_sections(zonf_context *ctx);
zonf_section_list zonf_section_list_free(zonf_section_list list);
size_t zonf_context_count_by_type(zonf_context *ctx, const char *type);
size_t zonf_context_count_by_parent(zonf_context *ctx, const zonf_section *parent);
/* The first section whose name is id, or NULL; id is not kept. */
zonf_section *zonf_context_find_by_id(zonf_context *ctx, const char *id);

/* A fresh text (release with free), or NULL when absent. A string, or the
 * decimal text of an integer; a double, table, array or UCI list is absent. */
char *zonf_section_get_string(zonf_context *ctx, zonf_section *section, const char *key);
/* 0 with list filled; non-zero (list left empty) when absent. A UCI list or
 * option, a blobmsg string or integer (a list of one), or a blobmsg array of
 * strings and integers; an array holding anything else fails as a whole. */
int zonf_section_get_string_list(zonf_context *ctx, zonf_section *section, const char *key,
                                 zonf_string_list *list);
zonf_string_list zonf_string_list_free(zonf_string_list list);
/* The value when present, a number and within [min;max], else def. */
int64_t zonf_section_get_i64(zonf_context *ctx, zonf_section *section, const char *key,
                             int64_t min, int64_t max, int64_t def);

#ifdef __cplusplus
}
#include "../cxx/after_libubox.h"
#endif

#endif
