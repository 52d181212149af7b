#include "utl/stack_log.h"

#include "log/log.h"

UA_Logger my_logga = {ua_log, nullptr, nullptr};

int ua_level_to_log_level(UA_LogLevel level)
{
    LOG_TRACE();
    int value = static_cast<int>(level);
    if (value >= UA_LOGLEVEL_FATAL)
        return 1;
    if (value >= UA_LOGLEVEL_ERROR)
        return 2;
    if (value >= UA_LOGLEVEL_WARNING)
        return 3;
    if (value >= UA_LOGLEVEL_DEBUG)
        return 5;
    if (value >= UA_LOGLEVEL_TRACE)
        return 7;
    return 8;
}

// Every stack message carries this one position, whatever part of the stack
// wrote it.
void ua_log(void *context, UA_LogLevel level, UA_LogCategory category, const char *msg,
            va_list args)
{
    (void)context;
    (void)category;
    try {
        LOG_TRACE();
        if (!msg)
            return;
        log_va("src/utl", 891, "ua_log", ua_level_to_log_level(level), msg, args);
    } catch (...) {
        // The stack is C: nothing may unwind into it.
    }
}
