/* JSON conversion of blobmsg tables, as the ubus command-line client does it. */
#ifndef PLATFORM_BLOBMSG_JSON_H
#define PLATFORM_BLOBMSG_JSON_H

#include "blobmsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds the fields of a JSON object to buf (already initialised): object to
 * table, array to array, string to string, true/false to int8, an integer to
 * int32 when it fits, else int64 (saturated beyond its range), a real to
 * double, null to unspec without payload. Of a repeated key the last value
 * holds, in the place of the first. False when str is not a JSON object or a
 * field cannot be added; buf then holds a part and should be discarded. */
bool blobmsg_add_json_from_string(struct blob_buf *buf, const char *str);
/* A malloc'd JSON text, or NULL when attr is not well formed. list: attr is a
 * root (its payload: fields), a table or an array, printed as an object, or
 * as an array for an array. Not list: attr is one field, printed as its
 * value. int8 prints as true/false, unspec as null, a double as "%f". With
 * indent >= 0 the text is laid out as the ubus client prints replies: a line
 * per member, indented with tabs one more per level, starting from indent
 * tabs, and ": " after names; with indent < 0 it is all on one line. */
char *blobmsg_format_json_indent(struct blob_attr *attr, bool list, int indent);

#ifdef __cplusplus
}
#endif

#endif
