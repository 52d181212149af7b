#include "base/stack_log.h"

#include "log/log.h"
#include "log/reason.h"
#include "base/message_limits.h"

#include <cstdio>
#include <cstring>

UA_Logger stack_logger = {ua_log, nullptr, nullptr};

UA_Logger stack_logger_for(first_cause &causes)
{
    return {ua_log, &causes, nullptr};
}

first_cause *stack_causes_of(const UA_Logger *logger)
{
    return logger && logger->log == ua_log ? static_cast<first_cause *>(logger->context) : nullptr;
}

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

namespace {

// The stack says why it dropped a channel in its log alone; the read that
// was waiting then fails as "channel closed". Each limit of what a
// connection takes has its own status (the project's patch of the stack):
// the reason of the value read, or of the connect, names the one exceeded.
void note_answer_too_large(first_cause *causes, UA_LogLevel level, const char *msg, va_list args)
{
    if (!causes || level < UA_LOGLEVEL_ERROR || !std::strstr(msg, "error code"))
        return;
    char text[256];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, msg, copy);
    va_end(copy);
    if (std::strstr(text, "BadResponseTooLarge"))
        causes->note(reason_format("the server's answer is larger than %u MiB, the most a "
                                   "connection takes (BadResponseTooLarge)",
                                   static_cast<unsigned>(UTL_MAX_MESSAGE_BYTES / (1024 * 1024))));
    else if (std::strstr(text, "BadEncodingLimitsExceeded"))
        causes->note(reason_format("the server's answer comes in more than %u chunks, the most a "
                                   "connection takes (BadEncodingLimitsExceeded)",
                                   static_cast<unsigned>(UTL_MAX_CHUNK_COUNT)));
    else if (std::strstr(text, "BadTcpMessageTooLarge"))
        causes->note(reason_format("a chunk of the server's answer is larger than the "
                                   "connection's receive buffer (%u KiB, or less if the server "
                                   "asked) (BadTcpMessageTooLarge)",
                                   static_cast<unsigned>(UTL_RECV_BUFFER_BYTES / 1024)));
}

}  // namespace

// Every stack message carries this one position, whatever part of the stack
// wrote it.
void ua_log(void *context, UA_LogLevel level, UA_LogCategory category, const char *msg,
            va_list args)
{
    (void)category;
    try {
        LOG_TRACE();
        if (!msg)
            return;
        note_answer_too_large(static_cast<first_cause *>(context), level, msg, args);
        log_va("src/utl", 891, "ua_log", ua_level_to_log_level(level), msg, args);
    } catch (...) {
        // The stack is C: nothing may unwind into it.
    }
}
