/* Stand-in for libuci: reads UCI packages (/etc/config/NAME, or the folder
 * named by UCI_CONFIG_DIR when set and not empty, read when the context is
 * made). Lines: `package NAME`, `config TYPE [NAME]`, `option KEY VALUE`,
 * `list KEY VALUE`; words bare (backslash escapes a character), in single
 * quotes (taken as they are) or in double quotes (backslash escapes); `#`
 * between words starts a comment. A repeated option keeps the last value, a
 * list line appends (an option of that key turns into a list), a repeated
 * section name continues that section. Names, types and keys are letters,
 * digits and '_'. A malformed line refuses the whole package. */
#ifndef PLATFORM_UCI_H
#define PLATFORM_UCI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum uci_option_type { UCI_TYPE_STRING = 0, UCI_TYPE_LIST = 1 };

struct uci_option {
    char *name;
    enum uci_option_type type;
    char *string;     /* UCI_TYPE_STRING */
    char **list;      /* UCI_TYPE_LIST, list_len entries */
    size_t list_len;
};

struct uci_section {
    char *type;
    char *name;       /* generated ("cfg" and hex digits) for an anonymous section */
    int anonymous;
    struct uci_option *options;
    size_t n_options;
};

struct uci_package {
    char *name;
    struct uci_section *sections; /* in file order */
    size_t n_sections;
};

struct uci_context;

struct uci_context *uci_alloc_context(void);
void uci_free_context(struct uci_context *ctx);
/* The folder that packages are read from. */
const char *uci_config_dir(const struct uci_context *ctx);
/* Loads a package; 0 on success, non-zero when the name is not a valid
 * name, or the file is missing, not a regular file, over 4 MiB or malformed.
 * The package belongs to the context until uci_unload or uci_free_context. */
int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package);
/* Parses package text; the same rules as uci_load. */
int uci_parse_string(struct uci_context *ctx, const char *name, const char *text, size_t len,
                     struct uci_package **package);
int uci_unload(struct uci_context *ctx, struct uci_package *package);
struct uci_section *uci_lookup_section(struct uci_package *package, const char *name);
struct uci_option *uci_lookup_option(struct uci_section *section, const char *name);

#ifdef __cplusplus
}
#endif

#endif
