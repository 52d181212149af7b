#include "syslog_sink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace {

struct sink_state {
    bool show = false;
    char ident[64] = "";
    int facility = LOG_USER;
} sink;

const char *facility_name(int facility)
{
    static const char *const names[] = {"kern",   "user",   "mail",     "daemon", "auth",
                                        "syslog", "lpr",    "news",     "uucp",   "cron",
                                        "authpriv", "ftp"};
    int index = LOG_FAC(facility);
    if (index >= 0 && index < static_cast<int>(sizeof names / sizeof names[0]))
        return names[index];
    return index >= LOG_FAC(LOG_LOCAL0) && index <= LOG_FAC(LOG_LOCAL7) ? "local" : "unknown";
}

const char *level_name(int priority)
{
    static const char *const names[] = {"emerg",  "alert", "crit", "err",
                                        "warn",   "notice", "info", "debug"};
    return names[LOG_PRI(priority)];
}

const char *ident()
{
    return sink.ident[0] ? sink.ident : program_invocation_short_name;
}

void write_record(int priority, const char *format, va_list args)
{
    if (!sink.show || !format)
        return;
    int facility = (priority & LOG_FACMASK) ? (priority & LOG_FACMASK) : sink.facility;
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    fprintf(stderr, "%s.%s %s: %s\n", facility_name(facility), level_name(priority), ident(),
            text);
}

} // namespace

void syslog_sink_show(bool show)
{
    sink.show = show;
}

extern "C" {

__attribute__((visibility("default"))) void openlog(const char *ident, int, int facility)
{
    snprintf(sink.ident, sizeof sink.ident, "%s", ident ? ident : "");
    sink.facility = facility ? (facility & LOG_FACMASK) : LOG_USER;
}

__attribute__((visibility("default"))) void closelog(void)
{
    sink.ident[0] = '\0';
    sink.facility = LOG_USER;
}

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format,
                                                    va_list args)
{
    write_record(priority, format, args);
}

__attribute__((visibility("default"))) void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_record(priority, format, args);
    va_end(args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char *format,
                                                          va_list args)
{
    write_record(priority, format, args);
}

__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char *format,
                                                         ...)
{
    va_list args;
    va_start(args, format);
    write_record(priority, format, args);
    va_end(args);
}
}
