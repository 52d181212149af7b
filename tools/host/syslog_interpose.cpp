/*
 * Defines the syslog family of the C library and hands its calls to one table of callbacks shared
 * by the whole process. The plain and the checked record functions meet in record, while openlog
 * and closelog call their callbacks directly.
 */
#include "syslog_interpose.h"

namespace {

const syslog_sink_ops *sink_ops = nullptr;

// The caller is C code of the plug-in: a sink that fails (a test's, that
// allocates) loses the record rather than unwinding into it.
void record(int priority, const char *format, va_list args)
{
    // A table may leave out any callback; a null one drops its call.
    if (!sink_ops || !sink_ops->record || !format)
        return;
    try {
        sink_ops->record(priority, format, args);
    } catch (...) {
    }
}

}  // namespace

void syslog_interpose_set(const syslog_sink_ops *ops)
{
    // Only the pointer is kept, so the table must outlive its use; null ends the delivery.
    sink_ops = ops;
}

extern "C" {

__attribute__((visibility("default"))) void openlog(const char *ident, int, int facility)
{
    if (sink_ops && sink_ops->open)
        sink_ops->open(ident, facility);
}

__attribute__((visibility("default"))) void closelog(void)
{
    if (sink_ops && sink_ops->close)
        sink_ops->close();
}

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format, va_list args)
{
    record(priority, format, args);
}

__attribute__((visibility("default"))) void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    // The argument list ends here, so a sink must format the record during the call and cannot
    // keep the list.
    va_end(args);
}

// Code built with _FORTIFY_SOURCE calls the _chk names instead of the plain ones; without these
// two its records would miss the sink. The extra flag is ignored.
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
