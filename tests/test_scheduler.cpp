/*
 * Checks utl_smart_sleep(), which gives the seconds left until the next tick of a schedule. Tick
 * tn falls at t0 + tn * period; a call moves tn on by one or, when the clock is more than two
 * periods away from that tick, restarts the grid at now. The fixture swaps the clock through
 * utl_scheduler_time, and tests set the time in fake_now, which keeps its value from one test to
 * the next.
 */
#include "scheduler.h"
#include "scheduler_clock.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

time_t fake_now = 0;
// Answers as time() does, through the pointer and as the result, so a fake_now of -1 looks like a
// failed clock.
time_t fake_time(time_t *t)
{
    if (t)
        *t = fake_now;
    return fake_now;
}

// Every test runs on the injected clock and gives the real one back.
class SmartSleep : public testing::Test {
protected:
    void SetUp() override { utl_scheduler_time = fake_time; }
    void TearDown() override { utl_scheduler_time = std::time; }
};

const char *const restart_lines[] = {"exceeds period", ":= now", ":= 1"};

struct sleep_case {
    const char *what;
    schedule before;
    time_t now;
    int64_t result;
    schedule after;
    bool restart;
};

// With {10, 100, 3} the tick is at 100 + 3 * 10 = 130. At 125 five seconds are left; at 150 it is
// 20 seconds late, just within two periods, so the result is 0 and the grid stays. At 200 it is 70
// late, so the grid restarts with t0 200 and tn 1.
const sleep_case cases[] = {
    {"tick ahead", {10, 100, 3}, 125, 5, {10, 100, 4}, false},
    {"tick just past", {10, 100, 3}, 131, 0, {10, 100, 4}, false},
    {"tick exactly now", {10, 100, 3}, 130, 0, {10, 100, 4}, false},
    {"next tick after a late one", {10, 100, 4}, 136, 4, {10, 100, 5}, false},
    {"overran by more than two periods", {10, 100, 3}, 200, 0, {10, 200, 1}, true},
    {"exactly two periods behind is no jump", {10, 100, 3}, 150, 0, {10, 100, 4}, false},
    {"exactly two periods ahead is no jump", {10, 100, 3}, 110, 20, {10, 100, 4}, false},
    {"fresh group anchors at now", {10, 0, 0}, 1700000000, 0, {10, 1700000000, 1}, true},
    // The clock was set back: the new grid starts now, so the read is due now.
    {"clock set back by more than two periods", {10, 1000, 3}, 500, 0, {10, 500, 1}, true},
    {"negative distance far beyond int range", {86400, 0, 0}, 4102444800, 0, {86400, 4102444800, 1}, true},
};

}  // namespace

TEST_F(SmartSleep, Cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        schedule s = c.before;
        fake_now = c.now;
        test_log::capture log;
        EXPECT_EQ(utl_smart_sleep(&s), c.result);
        const std::string &text = log.stop();
        EXPECT_EQ(s.period, c.after.period);
        EXPECT_EQ(s.t0, c.after.t0);
        EXPECT_EQ(s.tn, c.after.tn);
        // Checked both ways: a restart logs each line once, a normal tick none of them.
        for (const char *line : restart_lines)
            EXPECT_EQ(test_log::count(text, line), c.restart ? 1u : 0u) << line;
    }
}

TEST_F(SmartSleep, RestartLinesCarryTheOldStateInOrder)
{
    schedule s{10, 100, 3};
    fake_now = 200;
    test_log::capture log(3);
    EXPECT_EQ(utl_smart_sleep(&s), 0);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"dt (70.000000) exceeds period (10) * 2",
                                                "t0 (100) := now (200)", "tn (3) := 1"}));
}

TEST_F(SmartSleep, NoRecordOrNoClockChangesNothing)
{
    {
        test_log::capture log(2);
        EXPECT_EQ(utl_smart_sleep(nullptr), 1);
        EXPECT_TRUE(test_log::in_order(log.stop(), {"invalid arguments"}));
    }
    schedule s{10, 100, 3};
    fake_now = -1;
    test_log::capture log(2);
    EXPECT_EQ(utl_smart_sleep(&s), 1);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"time() error"}));
    // The grid has to survive a failed clock, so that the next good reading carries on from the
    // same tick.
    EXPECT_EQ(s.t0, 100u);
    EXPECT_EQ(s.tn, 3u);
}
