/*
 * Makes failures and derives new outcomes from copies, so the one asked never changes; reason_cut
 * bounds each new or prefixed reason.
 */
#include "base/outcome.h"

#include "log/reason.h"

#include <cstdarg>
#include <cstdio>

outcome outcome::failure(std::string reason, UA_StatusCode status)
{
    outcome o;
    o.failed_ = true;
    o.status_ = status;
    o.reason_ = reason_cut(std::move(reason));
    return o;
}

outcome outcome::under(const std::string &scope) const
{
    outcome o = *this;
    // An empty reason stays empty: the scope alone would tell nothing.
    if (!reason_.empty())
        o.reason_ = reason_cut(scope + ": " + reason_);
    return o;
}

outcome outcome::after(const std::string &earlier) const
{
    outcome o = *this;
    if (failed_ && !earlier.empty())
        o.reason_ = earlier;
    return o;
}

outcome failure(UA_StatusCode status, const char *format, ...)
{
    // A longer cause is cut at 255 bytes before reason_cut sees it.
    char cause[256];
    va_list args;
    va_start(args, format);
    vsnprintf(cause, sizeof cause, format, args);
    va_end(args);
    return outcome::failure(cause, status);
}
