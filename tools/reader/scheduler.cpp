#include "scheduler.h"

#include "log/log.h"
#include "scheduler_clock.h"

#include <cmath>
#include <ctime>

utl_clock_fn utl_scheduler_time = std::time;

int64_t utl_smart_sleep(schedule *s)
{
    LOG_TRACE();
    if (!s) {
        LOGX(2, "invalid arguments");
        return 1;
    }
    uint64_t target = s->t0 + static_cast<uint64_t>(static_cast<int64_t>(s->period)) * s->tn;
    time_t now = utl_scheduler_time(nullptr);
    if (now == static_cast<time_t>(-1)) {
        LOGX(2, "time() error");
        return 1;
    }
    auto d = static_cast<int64_t>(target - static_cast<uint64_t>(now));
    double dt = std::fabs(static_cast<double>(d));
    bool restarted = dt > 2.0 * s->period;
    if (restarted) {
        LOGX(3, "dt (%f) exceeds period (%ld) * 2", dt, static_cast<long>(s->period));
        LOGX(3, "t0 (%llu) := now (%llu)", static_cast<unsigned long long>(s->t0),
             static_cast<unsigned long long>(now));
        LOGX(3, "tn (%u) := 1", static_cast<unsigned>(s->tn));
        s->t0 = static_cast<uint64_t>(now);
        s->tn = 0;
    }
    s->tn += 1;
    // After a restart the new grid's tick is now, whatever the old target was
    // (a clock set back must not make the caller sleep for the old distance).
    if (restarted || d <= 0)
        return 0;
    return d;
}
