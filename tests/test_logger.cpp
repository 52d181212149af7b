/*
 * Checks the logger's filtering, line layout, stamps and targets by replacing what lies beneath
 * it. The program defines the syslog functions itself and stores their calls in captured, a fake
 * clock makes the stamps predictable, and standard error is caught by GoogleTest. SetUp installs
 * the clock and empties captured; a test then calls start() with target and level before it logs.
 * Clock and captured are global, so tests must not run at the same time in one process.
 */
#include "log/log.h"
#include "log/log_clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// The logger's syslog calls land here instead of the C library's.
namespace {

// The format is kept beside the finished text so that a test can see whether the message itself
// was used as a format.
struct syslog_record {
    int priority;
    std::string format;
    std::string text;
};

// The -1 values cannot be mistaken for the option 0 or the facility expected after an openlog().
struct syslog_capture {
    int opens = 0;
    std::string ident;
    int option = -1;
    int facility = -1;
    std::vector<syslog_record> records;
} captured;

void record(int priority, const char *format, va_list args)
{
    char text[4096];
    va_list copy;
    // vsnprintf uses up the list it is given; the copy leaves the caller's list for the caller to
    // end.
    va_copy(copy, args);
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    captured.records.push_back({priority, format, text});
}

} // namespace

extern "C" {
// Definitions in the program win over those of the C library when it is linked, provided the names
// have C linkage.
void openlog(const char *ident, int option, int facility)
{
    ++captured.opens;
    captured.ident = ident ? ident : "(null)";
    captured.option = option;
    captured.facility = facility;
}
void closelog(void) {}
void vsyslog(int priority, const char *format, va_list args)
{
    record(priority, format, args);
}
void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}
// With glibc's fortified headers a call of syslog() is turned into this function; its extra flag
// argument is not needed here.
void __syslog_chk(int priority, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}
}

namespace {

struct timespec fake_now = {1000, 0};
bool fake_fails = false;

// Follows the convention of clock_gettime(): 0 with the time filled in, or -1 with the output
// untouched.
int fake_clock(struct timespec *now)
{
    if (fake_fails)
        return -1;
    *now = fake_now;
    return 0;
}

void set_clock(time_t sec, long nsec)
{
    fake_now = {sec, nsec};
}

std::string padded(const std::string &position)
{
    // Fills up to 50 characters and adds one space. "src/cfg:12:fn():" has 16, so 35 spaces
    // follow; a position of 50 or more gets just the one.
    return position + std::string(position.size() < 50 ? 50 - position.size() : 0, ' ') + " ";
}

class Logger : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_set_clock(fake_clock);
        fake_fails = false;
        set_clock(1000, 0);
        captured = syslog_capture{};
    }
    void TearDown() override
    {
        // Leaves the logger on a target that writes nowhere, and only then takes the fake clock
        // away.
        start(2, 1);
        log_set_clock(nullptr);
    }

    // Configures the logger with the clock at its start (1000 s) and returns
    // what one call writes on standard error.
    template <typename F> static std::string stderr_of(F &&call)
    {
        // GoogleTest allows one capture of standard error at a time. start() captures as well, so
        // it must not be called from within call.
        testing::internal::CaptureStderr();
        call();
        return testing::internal::GetCapturedStderr();
    }
    static void start(int target, int level)
    {
        // log_init() writes trace lines of its own at high levels; they are caught and dropped
        // here to keep them out of what a test compares.
        testing::internal::CaptureStderr();
        log_init(target, level);
        testing::internal::GetCapturedStderr();
    }
};

TEST_F(Logger, LineHasStampPaddedPositionAndMessage)
{
    start(0, 7);
    set_clock(1001, 500000000);
    int result = -1;
    std::string out = stderr_of([&] { result = logx("src/cfg", 12, "fn", 3, "hello %d %s", 42, "x"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "[    1.500000] " + padded("src/cfg:12:fn():") + "hello 42 x\n");
}

TEST_F(Logger, LevelFilterComparesTheConfiguredLevel)
{
    struct {
        // A line is written when its level is not above the configured one, compared as plain
        // numbers: 8 passes at 8 but not at 7, and -1 passes even at 0. A filtered line still
        // counts as success, result 0.
        int configured, level;
        bool written;
    } cases[] = {{3, 4, false}, {3, 3, true},  {3, 0, true},  {1, 2, false}, {1, 1, true},
                 {7, 8, false}, {8, 8, true},  {8, 9, false}, {0, -1, true}};
    for (const auto &c : cases) {
        start(0, c.configured);
        int result = -1;
        std::string out = stderr_of([&] { result = logx("src/x", 1, "f", c.level, "m"); });
        EXPECT_EQ(result, 0) << c.configured << "/" << c.level;
        EXPECT_EQ(!out.empty(), c.written) << c.configured << "/" << c.level;
    }
}

// log_va() takes a va_list, which only a function with variable arguments can make.
int via_log_va(const char *file, int line, const char *function, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = log_va(file, line, function, level, format, args);
    va_end(args);
    return result;
}

TEST_F(Logger, MessageWithMissingPartIsRefused)
{
    // One part is wrong in each row; a line number must be above 0. Level 0 passes the filter, so
    // the silence and the result 1 come from the refusal.
    struct {
        const char *file;
        int line;
        const char *function, *format;
    } cases[] = {{nullptr, 1, "f", "m"}, {"src/x", 0, "f", "m"}, {"src/x", -3, "f", "m"},
                 {"src/x", 1, nullptr, "m"}, {"src/x", 1, "f", nullptr}};
    start(0, 7);
    for (const auto &c : cases) {
        std::string out = stderr_of([&] {
            EXPECT_EQ(logx(c.file, c.line, c.function, 0, c.format, 1), 1);
            EXPECT_EQ(via_log_va(c.file, c.line, c.function, 0, c.format, 1), 1);
        });
        EXPECT_EQ(out, "") << c.line;
    }
}

TEST_F(Logger, PositionIsPlainTextAndNeverCut)
{
    start(0, 7);
    std::string long_function(60, 'f');
    std::string out = stderr_of([&] { logx("src/x", 7, long_function.c_str(), 3, "m"); });
    EXPECT_EQ(out, "[    0.000000] src/x:7:" + long_function + "(): m\n");

    // Percent signs in file and function must come out as they went in. Were they read as a
    // format, they would take the 5 meant for the message.
    out = stderr_of([&] { logx("src/%s%n", 7, "f%d", 3, "v=%d", 5); });
    EXPECT_EQ(out, "[    0.000000] " + padded("src/%s%n:7:f%d():") + "v=5\n");
}

TEST_F(Logger, LineIsCutAt1023Characters)
{
    start(0, 7);
    std::string big(3000, 'a');
    std::string out = stderr_of([&] { logx("src/x", 1, "f", 3, "%s", big.c_str()); });
    std::string head = "[    0.000000] " + padded("src/x:1:f():");
    // The stamp has 15 characters and the padded position 51, so 957 of the 3000 letters fit into
    // 1023; the newline makes 1024.
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(out, head + std::string(1023 - head.size(), 'a') + "\n");

    std::string long_file(2000, 'p');
    // Here the position alone overruns the line. The message is lost, but the stamp and the
    // closing newline must remain.
    out = stderr_of([&] { logx(long_file.c_str(), 1, "f", 3, "tail"); });
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(out.substr(0, 15), "[    0.000000] ");
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(Logger, StampsRestartAtZeroWhenTheClockIsSetBack)
{
    start(0, 7);
    auto stamp = [&] { return stderr_of([] { logx("src/x", 1, "f", 3, "m"); }).substr(0, 15); };
    set_clock(1005, 0);
    EXPECT_EQ(stamp(), "[    5.000000] ");
    // 990 lies before the start at 1000, so the stamp is 0 and 990 becomes the new start: 992.25
    // then gives 2.25.
    set_clock(990, 0);
    EXPECT_EQ(stamp(), "[    0.000000] ");
    set_clock(992, 250000000);
    EXPECT_EQ(stamp(), "[    2.250000] ");
    set_clock(989, 999999999);
    EXPECT_EQ(stamp(), "[    0.000000] ");
    // The start is now 989.999999999. The difference is 1001 ns, which takes a borrow from the
    // seconds and is cut to one microsecond.
    set_clock(990, 1000);
    EXPECT_EQ(stamp(), "[    0.000001] ");
}

TEST_F(Logger, UnreadableClockGivesQuestionMarkStamp)
{
    start(0, 7);
    // The failure begins after start(), so the logger was set up properly; only the stamp suffers,
    // and the line is still written.
    fake_fails = true;
    std::string out = stderr_of([] { logx("src/x", 1, "f", 3, "m"); });
    EXPECT_EQ(out, "[??????.??????] " + padded("src/x:1:f():") + "m\n");
}

TEST_F(Logger, InitTracesThroughTheOldTargetThenTheNew)
{
    start(0, 7);
    std::string out = stderr_of([] { EXPECT_EQ(log_init(1, 7), 0); });
    // "entered" goes out through the target in force before the call.
    EXPECT_EQ(out.rfind("[    0.000000] src/log/log.cpp:", 0), 0u) << out;
    EXPECT_NE(out.find("log_init():"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 9), " entered\n");
    // "left" is written once the new target is in force, so it lands in syslog and not on standard
    // error.
    ASSERT_EQ(captured.records.size(), 1u);
    EXPECT_NE(captured.records[0].text.find("log_init():"), std::string::npos);
    EXPECT_EQ(captured.records[0].text.substr(captured.records[0].text.size() - 5), " left");
}

TEST_F(Logger, InitReportsAnUnreadableClockAndLeavesSyslogClosed)
{
    start(0, 7);
    fake_fails = true;
    int result = -1;
    std::string out = stderr_of([&] { result = log_init(1, 7); });
    EXPECT_EQ(result, 1);
    // Both records reached syslog although openlog() was not called: the new target takes effect
    // before the clock is read, and the failure comes before the opening.
    EXPECT_EQ(captured.opens, 0);
    EXPECT_NE(out.find(" entered\n"), std::string::npos);
    ASSERT_EQ(captured.records.size(), 2u);
    EXPECT_NE(captured.records[0].text.find("log_init():"), std::string::npos);
    EXPECT_EQ(captured.records[0].text.substr(captured.records[0].text.size() - 22),
              " clock_gettime() error");
    // The facility is part of the priority in the call itself, so the line is filed correctly
    // without openlog().
    EXPECT_EQ(captured.records[0].priority, LOG_DAEMON | LOG_CRIT);
    EXPECT_EQ(captured.records[1].text.substr(captured.records[1].text.size() - 5), " left");
}

TEST_F(Logger, TargetOtherThanStderrAndSyslogSwallowsEverything)
{
    // Level 8 lets the message through the filter, so the silence is due to the target alone.
    start(2, 8);
    std::string out = stderr_of([] { EXPECT_EQ(logx("src/x", 1, "f", 0, "m"), 0); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(captured.records.empty());
    EXPECT_EQ(captured.opens, 0);
}

TEST_F(Logger, SyslogGetsFinishedLineUnderDaemonWithItsLevel)
{
    start(1, 8);
    EXPECT_EQ(captured.opens, 1);
    EXPECT_EQ(captured.ident, "opcua_client");
    EXPECT_EQ(captured.option, 0);
    EXPECT_EQ(captured.facility, LOG_DAEMON);
    // Removes the trace lines that log_init() sent to syslog at level 8.
    captured.records.clear();

    struct {
        // Levels up to 7 go over as they are; 8 has no syslog counterpart and is held at
        // LOG_DEBUG.
        int level, priority;
    } cases[] = {{1, LOG_DAEMON | LOG_ALERT}, {3, LOG_DAEMON | LOG_ERR},
                 {7, LOG_DAEMON | LOG_DEBUG}, {8, LOG_DAEMON | LOG_DEBUG}};
    for (const auto &c : cases) {
        captured.records.clear();
        EXPECT_EQ(logx("src/cfg", 5, "f", c.level, "n=%d %s", 3, "100%d"), 0);
        ASSERT_EQ(captured.records.size(), 1u) << c.level;
        EXPECT_EQ(captured.records[0].priority, c.priority) << c.level;
        // The finished line is passed as an argument, so the "100%d" within it is not expanded
        // again. It carries neither stamp nor newline.
        EXPECT_EQ(captured.records[0].format, "%s");
        EXPECT_EQ(captured.records[0].text, padded("src/cfg:5:f():") + "n=3 100%d");
    }
    captured.records.clear();
    EXPECT_EQ(logx("src/cfg", 5, "f", 9, "dropped"), 0);
    EXPECT_TRUE(captured.records.empty());
}

TEST_F(Logger, FailedStderrWriteGivesOne)
{
    start(0, 7);
    // Empties the stream first, so that earlier output does not end up in the full device.
    fflush(stderr);
    int saved = dup(2);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Writes to /dev/full fail as on a full disk, which makes the error certain without touching a
    // real one.
    dup2(full, 2);
    int result = logx("src/x", 1, "f", 3, "m");
    // Standard error is restored before the check, so that a failure can be reported. The stream's
    // error flag stays set until clearerr() removes it.
    dup2(saved, 2);
    close(saved);
    close(full);
    clearerr(stderr);
    EXPECT_EQ(result, 1);
}

TEST_F(Logger, GetLevelAnswersTheConfiguredLevel)
{
    start(2, 5);
    EXPECT_EQ(log_get_level(), 5);
    // 8 lies above the syslog levels and must come back unchanged, not lowered to 7.
    start(2, 8);
    EXPECT_EQ(log_get_level(), 8);
}

} // namespace
