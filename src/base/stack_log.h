// Routes the OPC UA stack's log into the system's logger.
#pragma once

#include "base/outcome.h"

#include <open62541/plugin/log.h>

extern "C" void ua_log(void *context, UA_LogLevel level, UA_LogCategory category,
                       const char *msg, va_list args);
int ua_level_to_log_level(UA_LogLevel level);
// The logger of the stack's parts that are no client: ua_log, without a
// context or a clear callback; never released.
extern UA_Logger stack_logger;
// The same for one client: what the stack says only in its log about the
// answers it dropped is kept in causes, as the cause of the failure that
// follows. The logger must outlive the client.
UA_Logger stack_logger_for(first_cause &causes);
// The causes a logger of stack_logger_for keeps; null for any other logger.
first_cause *stack_causes_of(const UA_Logger *logger);
