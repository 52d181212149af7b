/*
 * Receives syslog calls through a table of three functions and writes the records to standard
 * error as "facility.level ident: text". The open and close functions keep the name and facility
 * in one shared state, which each later record reads.
 */
#include "syslog_sink.h"

#include "syslog_interpose.h"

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
    // LOG_FAC shifts the level bits away: LOG_DAEMON, 3 << 3, gives index 3, "daemon".
    int index = LOG_FAC(facility);
    if (index >= 0 && index < static_cast<int>(sizeof names / sizeof names[0]))
        return names[index];
    return index >= LOG_FAC(LOG_LOCAL0) && index <= LOG_FAC(LOG_LOCAL7) ? "local" : "unknown";
}

const char *level_name(int priority)
{
    static const char *const names[] = {"emerg",  "alert", "crit", "err",
                                        "warn",   "notice", "info", "debug"};
    // LOG_PRI keeps three bits, so the index stays within the eight names.
    return names[LOG_PRI(priority)];
}

const char *ident()
{
    return sink.ident[0] ? sink.ident : program_invocation_short_name;
}

void write_record(int priority, const char *format, va_list args)
{
    if (!sink.show)
        return;
    // A priority without facility bits takes the one from open_log: LOG_ERR after opening with
    // LOG_DAEMON prints "daemon.err".
    int facility = (priority & LOG_FACMASK) ? (priority & LOG_FACMASK) : sink.facility;
    char text[4096];
    // Longer records are cut to 4095 characters.
    vsnprintf(text, sizeof text, format, args);
    fprintf(stderr, "%s.%s %s: %s\n", facility_name(facility), level_name(priority), ident(),
            text);
}

void open_log(const char *name, int facility)
{
    // Copied, at most 63 characters; an empty name makes ident() fall back to the program's.
    snprintf(sink.ident, sizeof sink.ident, "%s", name ? name : "");
    sink.facility = facility ? (facility & LOG_FACMASK) : LOG_USER;
}

void close_log()
{
    sink.ident[0] = '\0';
    sink.facility = LOG_USER;
}

const syslog_sink_ops host_sink = {open_log, close_log, write_record};

} // namespace

void syslog_sink_show(bool show)
{
    sink.show = show;
    syslog_interpose_set(&host_sink);
}
