// The reader's output lines.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// "<ISO-8601 local time> <group section name> <text>" without its newline.
// The text is kept on one line: each line break, with the indentation after
// it (pretty-printed JSON arrays), becomes a single space.
std::string reader_format_line(const timespec &when, std::string_view group,
                               std::string_view text);
// Writes the line and its newline to standard output at once; 0 or 1.
int reader_write_line(const std::string &line);
