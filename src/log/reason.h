// The texts of a reply's "reason": why a test failed, in the admin's words.
// Never a password, a key or a file's content; at most 199 bytes of UTF-8.
// Each step returns its own (base/outcome.h); these make and bound them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes a reason holds.
constexpr size_t reason_max_length = 199;
// The text kept to a reason's length.
std::string reason_cut(std::string text);
// At most limit bytes of text, cut at a character boundary, with each byte
// that is no part of a UTF-8 character shown as '?': a reason or a label in
// it is always valid UTF-8, whatever a request or a server gave.
std::string reason_part(std::string_view text, size_t limit);
// A cause formatted as printf formats, kept to a reason's length.
std::string reason_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
