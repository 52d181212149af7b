// Text options of a section as owned values.
#pragma once

#include "base/c_owner.h"

#include <zonf.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// A fresh text from the store, released with free.
using cfg_text = c_owner<char, free>;

cfg_text cfg_get_text(zonf_context *ctx, zonf_section *section, const char *key);

// Store the option's text in out and return true when the option is there;
// out is left alone otherwise. The copy may throw std::bad_alloc.
bool cfg_read_text(zonf_context *ctx, zonf_section *section, const char *key, std::string &out);
bool cfg_read_text(zonf_context *ctx, zonf_section *section, const char *key,
                   std::optional<std::string> &out);

// The section's name, when it has one (may throw std::bad_alloc).
void cfg_copy_section_name(const zonf_section *section, std::optional<std::string> &out);

// True when the section's type is exactly the given text.
bool cfg_section_is(const zonf_section *section, const char *type);
