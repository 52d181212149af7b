/* libnurv_uci's reader of single UCI options. */
#ifndef PLATFORM_UCIX_H
#define PLATFORM_UCIX_H

#ifdef __cplusplus
extern "C" {
#endif

#include <uci.h>

/* The option's integer value, or def when it is missing or not a number. */
int ucix_get_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int def);

#ifdef __cplusplus
}
#endif

#endif
