/* JSON conversion of blobmsg tables, as the ubus command-line client does it. */
#ifndef PLATFORM_BLOBMSG_JSON_H
#define PLATFORM_BLOBMSG_JSON_H

#include "blobmsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds the fields of a JSON object to buf. False when str is not a JSON object
 * or a field cannot be added. */
bool blobmsg_add_json_from_string(struct blob_buf *buf, const char *str);
/* The fields of attr's payload as a JSON object (list: as an array), indented
 * with tabs when indent >= 0; a malloc'd text, or NULL. */
char *blobmsg_format_json_indent(struct blob_attr *attr, bool list, int indent);

#ifdef __cplusplus
}
#endif

#endif
