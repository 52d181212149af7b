/*
 * Builds one output line from a time, a group name and a text, and writes it to standard output.
 * Formatting and writing are separate steps, so a line can be made without any output.
 */
#include "output.h"

#include <cstdio>
#include <cstdlib>

namespace {

// 2024-05-17T14:03:08.002+02:00
std::string iso_local_time(const timespec &when)
{
    tm local {};
    if (!localtime_r(&when.tv_sec, &local))
        return "(no local time)";
    char stamp[64] = {0};
    size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC: 7200 gives 120 minutes and "+02:00", -12600 gives -210
    // and "-03:30". The sign is printed apart, hence the absolute values.
    long offset_min = local.tm_gmtoff / 60;
    std::snprintf(stamp + n, sizeof stamp - n, ".%03ld%c%02ld:%02ld", when.tv_nsec / 1000000L,
                  offset_min < 0 ? '-' : '+', std::labs(offset_min) / 60,
                  std::labs(offset_min) % 60);
    return stamp;
}

void append_on_one_line(std::string &line, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            line += text[i];
            continue;
        }
        // Skips the rest of the break and its indentation, so "[\n  1,\n  2\n]" becomes "[ 1, 2 ]"
        // and "\r\n" gives one space.
        while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r' ||
                                       text[i + 1] == '\t' || text[i + 1] == ' '))
            ++i;
        line += ' ';
    }
}

} // namespace

std::string reader_format_line(const timespec &when, std::string_view group,
                               std::string_view text)
{
    std::string line = iso_local_time(when);
    line += ' ';
    line += group;
    line += ' ';
    append_on_one_line(line, text);
    return line;
}

int reader_write_line(const std::string &line)
{
    // The flush sends each line out at once and brings a write error to light at this line instead
    // of a later one.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
