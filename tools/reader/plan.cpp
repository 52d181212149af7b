#include "plan.h"

#include "scheduler.h"

#include <algorithm>

namespace {

bool earlier(const timespec &a, const timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

long long ns_of(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec timespec_of(long long ns)
{
    return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

// The scheduler is asked once per read and answers in whole seconds of time(),
// which may lag the precise wall clock by a tick at a second's turn. Sleeping
// its answer from now would land up to a second off the grid; so when it
// advanced the record and asks for a wait, the read is due at the very tick it
// measured against (t0 + period * (tn - 1), the tick just counted), taken on
// the monotonic clock. Otherwise (due now, or no clock) its answer is used as it is.
void schedule_next_read(planned_group &g)
{
    schedule &s = g.group->scheduling.data;
    uint64_t tn_before = s.tn;
    int64_t wait = utl_smart_sleep(&s);
    timespec real {}, mono {};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    long long due = ns_of(mono);
    if (wait > 0 && s.tn == tn_before + 1) {
        auto tick = static_cast<long long>(s.t0 + static_cast<uint64_t>(s.period) * (s.tn - 1));
        due += std::max(0LL, tick * 1000000000LL - ns_of(real));
    } else if (wait > 0) {
        due += static_cast<long long>(wait) * 1000000000LL;
    }
    g.due = timespec_of(due);
}

} // namespace

reader_plan::reader_plan(master &m, long rounds) : rounds_(rounds)
{
    for (auto &g : m.value_groups)
        if (g && g->enabled)
            groups_.push_back(planned_group{g.get()});
    for (auto &g : groups_)
        schedule_next_read(g);
}

planned_group &reader_plan::next()
{
    auto first = std::min_element(groups_.begin(), groups_.end(),
                                  [](const planned_group &a, const planned_group &b) {
                                      return earlier(a.due, b.due);
                                  });
    return *first;
}

void reader_plan::read_done(planned_group &g)
{
    g.reads++;
    if (rounds_ > 0 && g.reads >= rounds_) {
        groups_.erase(groups_.begin() + (&g - groups_.data()));
        return;
    }
    schedule_next_read(g);
}
