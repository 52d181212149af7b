#include "log/reason.h"

#include "log/utf8_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct reason_state {
    std::string first;
};

reason_state &state()
{
    static reason_state s;
    return s;
}

} // namespace

std::string reason_part(std::string_view text, size_t limit)
{
    std::string out;
    while (!text.empty()) {
        const size_t n = utf8_sequence_at(text, 0);
        if (out.size() + std::max<size_t>(n, 1) > limit)
            break;
        if (n == 0)
            out += '?';
        else
            out.append(text.substr(0, n));
        text.remove_prefix(std::max<size_t>(n, 1));
    }
    return out;
}

std::string reason_cut(std::string text)
{
    return reason_part(text, reason_max_length);
}

std::string reason_format(const char *format, ...)
{
    char cause[256];
    va_list args;
    va_start(args, format);
    vsnprintf(cause, sizeof cause, format, args);
    va_end(args);
    return reason_cut(cause);
}

void reason_clear()
{
    state().first.clear();
}

void reason_note(const char *format, ...)
{
    reason_state &s = state();
    if (!s.first.empty() || !format)
        return;
    char cause[256];
    va_list args;
    va_start(args, format);
    vsnprintf(cause, sizeof cause, format, args);
    va_end(args);
    try {
        s.first = reason_cut(cause);
    } catch (...) {
        // Without memory the reply has no reason; it still has its answer.
    }
}

const std::string &reason_text()
{
    return state().first;
}

reason_watch::reason_watch() : before_(std::move(state().first))
{
    state().first.clear();
}

reason_watch::~reason_watch()
{
    if (!before_.empty())
        state().first = std::move(before_);
}

const std::string &reason_watch::text() const
{
    return state().first;
}
