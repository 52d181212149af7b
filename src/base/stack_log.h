// Routes the OPC UA stack's log into the system's logger.
#pragma once

#include <open62541/plugin/log.h>

extern "C" void ua_log(void *context, UA_LogLevel level, UA_LogCategory category,
                       const char *msg, va_list args);
int ua_level_to_log_level(UA_LogLevel level);
// The one logger that every client of the stack is given: ua_log, without a
// context or a clear callback; never released.
extern UA_Logger stack_logger;
