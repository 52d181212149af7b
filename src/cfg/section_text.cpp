/*
 * Hands a section's option and name texts to the caller as owned values: a text from the store is
 * held by a cfg_text, which frees it once it has been copied, and an absent text leaves the output
 * as it was.
 */
#include "cfg/section_text.h"

#include <cstring>
#include <utility>

cfg_text cfg_get_text(zonf_context *ctx, zonf_section *section, const char *key)
{
    return cfg_text(zonf_section_get_string(ctx, section, key));
}

bool cfg_read_text(zonf_context *ctx, zonf_section *section, const char *key, std::string &out)
{
    cfg_text text = cfg_get_text(ctx, section, key);
    if (!text)
        return false;
    out = text.get();
    return true;
}

bool cfg_read_text(zonf_context *ctx, zonf_section *section, const char *key,
                   std::optional<std::string> &out)
{
    // Read into a local first, so that an absent option does not turn an empty out into one
    // holding an empty text.
    std::string text;
    if (!cfg_read_text(ctx, section, key, text))
        return false;
    out = std::move(text);
    return true;
}

void cfg_copy_section_name(const zonf_section *section, std::optional<std::string> &out)
{
    if (section->name)
        out = section->name;
}

bool cfg_section_is(const zonf_section *section, const char *type)
{
    return section->type && strcmp(section->type, type) == 0;
}
