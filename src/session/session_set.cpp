#include "session/session_set.h"

#include <algorithm>

session &session_set::of(const server &s)
{
    if (session *found = find(s))
        return *found;
    sessions_.push_back(std::make_unique<session>(s));
    return *sessions_.back();
}

session *session_set::find(const server &s) const
{
    for (const auto &held : sessions_)
        if (&held->config() == &s)
            return held.get();
    return nullptr;
}

void session_set::finish(const server &s)
{
    if (session *found = find(s); found && found->is_open()) {
        // The caller has its answer, but rpcd serves no one else meanwhile.
        found->close_learning(std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max<int32_t>(s.timeout, 0)));
    }
}
