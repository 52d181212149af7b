#include "support/plugin_syslog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <vector>

namespace {

std::mutex records_mutex;
std::string records;

void record(int priority, const char *format, va_list args)
{
    if (!format)
        return;
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    std::vector<char> text(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, args);
    std::lock_guard lock(records_mutex);
    records += std::to_string(LOG_PRI(priority)) + " " + text.data() + "\n";
}

}  // namespace

namespace test_plugin {

std::string take_syslog()
{
    std::lock_guard lock(records_mutex);
    std::string out;
    out.swap(records);
    return out;
}

}  // namespace test_plugin

extern "C" {

__attribute__((visibility("default"))) void openlog(const char *, int, int) {}

__attribute__((visibility("default"))) void closelog(void) {}

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format, va_list args)
{
    record(priority, format, args);
}

__attribute__((visibility("default"))) void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char *format,
                                                          va_list args)
{
    record(priority, format, args);
}

__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}
}
