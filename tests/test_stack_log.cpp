#include "log/log.h"
#include "base/stack_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StackLog, MapsStackLevelsToSyslogLevels)
{
    struct {
        int stack, syslog;
    } cases[] = {{1000, 1}, {600, 1}, {599, 2}, {500, 2}, {499, 3}, {400, 3}, {399, 5},
                 {300, 5},  {200, 5}, {199, 7}, {100, 7}, {99, 8},  {0, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(ua_level_to_log_level(static_cast<UA_LogLevel>(c.stack)), c.syslog) << c.stack;
}

TEST(StackLog, LoggerObjectRoutesToTheCallback)
{
    EXPECT_EQ(stack_logger.log, &ua_log);
    EXPECT_EQ(stack_logger.context, nullptr);
    EXPECT_EQ(stack_logger.clear, nullptr);
}

void stack_says(UA_LogLevel level, const char *msg, ...)
{
    va_list args;
    va_start(args, msg);
    stack_logger.log(stack_logger.context, level, UA_LOGCATEGORY_CLIENT, msg, args);
    va_end(args);
}

// Lines written by one stack message, with the logger at the given level.
std::string lines_of(int configured, UA_LogLevel level, const char *msg)
{
    testing::internal::CaptureStderr();
    log_init(0, configured);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    if (msg)
        stack_says(level, msg, 7, "x");
    else
        stack_says(level, nullptr);
    return testing::internal::GetCapturedStderr();
}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The fixed position, padded to its 50 columns.
const std::string position = "src/utl:891:ua_log():" + std::string(50 - 21, ' ');

TEST(StackLog, MessageCarriesTheFixedPositionAndPassesTheLevelFilter)
{
    struct {
        int configured;
        UA_LogLevel level;
        bool written;
    } cases[] = {{1, UA_LOGLEVEL_WARNING, false}, {3, UA_LOGLEVEL_WARNING, true},
                 {4, UA_LOGLEVEL_INFO, false},    {5, UA_LOGLEVEL_INFO, true},
                 {7, static_cast<UA_LogLevel>(50), false},
                 {8, static_cast<UA_LogLevel>(50), true}};
    for (const auto &c : cases) {
        std::string out = lines_of(c.configured, c.level, "got %d %s");
        std::string expected = position + " got 7 x\n";
        EXPECT_EQ(count(out, expected), c.written ? 1u : 0u) << c.configured << "/" << c.level
                                                             << "\n" << out;
    }
    // Below the debug level no trace line shows.
    std::string out = lines_of(3, UA_LOGLEVEL_WARNING, "got %d %s");
    ASSERT_GT(out.size(), 15u);
    EXPECT_EQ(out.substr(15), position + " got 7 x\n");
}

TEST(StackLog, MessageWithoutFormatWritesOnlyTheTrace)
{
    std::string out = lines_of(8, UA_LOGLEVEL_ERROR, nullptr);
    EXPECT_EQ(count(out, "\n"), 2u) << out;
    EXPECT_EQ(count(out, "ua_log(): "), 2u) << out;
    EXPECT_EQ(count(out, " entered\n"), 1u);
    EXPECT_EQ(count(out, " left\n"), 1u);
    EXPECT_EQ(count(out, "src/utl:891"), 0u);
}

TEST(StackLog, TraceFramesTheMessage)
{
    std::string out = lines_of(7, UA_LOGLEVEL_ERROR, "boom %d %s");
    size_t entered = out.find("ua_log():");
    size_t mapped = out.find("ua_level_to_log_level():");
    size_t message = out.find("src/utl:891:ua_log():");
    size_t left = out.rfind(" left\n");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(mapped, std::string::npos);
    ASSERT_NE(message, std::string::npos);
    EXPECT_LT(entered, mapped);
    EXPECT_LT(mapped, message);
    EXPECT_LT(message, left);
    EXPECT_EQ(count(out, "\n"), 5u) << out;
}

} // namespace
