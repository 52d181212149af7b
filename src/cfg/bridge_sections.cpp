#include "cfg/bridge_sections.h"

#include "log/log.h"

#include <cstdlib>
#include <cstring>
#include <new>

zonf_context_owner cfg_open_request_context(const char *failure_line)
{
    zonf_context_owner ctx(zonf_context_init_blobmsg());
    if (!ctx)
        LOGX(2, "%s", failure_line);
    return ctx;
}

zonf_section *cfg_append_typed_section(zonf_context *ctx, const struct blob_attr *attr,
                                       const char *type)
{
    zonf_section *section = zonf_context_append_section_blobmsg(ctx, attr);
    if (!section) {
        LOGX(2, "Failed to append section to config context: OOM");
        return nullptr;
    }
    char *copy = strdup(type);
    if (!copy) {
        LOGX(2, "strdup() failed");
        return nullptr;
    }
    free(section->type);
    section->type = copy;
    return section;
}

bool cfg_set_section_name(std::optional<std::string> &field, const char *text)
{
    try {
        field = text;
        return true;
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return false;
    }
}
