// Captures what the logger writes, for asserting messages and their order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace test_log {

// Points the logger at standard error with the given level and captures
// standard error until stop() or the end of the scope. One at a time. The
// trace lines of log_init itself are left out of the text.
class capture {
public:
    explicit capture(int level = 7);
    ~capture();
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;

    // Ends the capture (once) and returns everything written meanwhile.
    const std::string &stop();

private:
    bool running_ = false;
    int saved_level_;
    std::string text_;
};

// Succeeds when each message occurs in text after the end of the previous one.
testing::AssertionResult in_order(const std::string &text, const std::vector<std::string> &messages);

// Succeeds when the message does not occur in text.
testing::AssertionResult absent(const std::string &text, const std::string &message);

// Number of (non-overlapping) occurrences of message in text.
size_t count(const std::string &text, const std::string &message);

// A logged line taken apart: the function of its position and its message.
struct line {
    std::string function;
    std::string message;
};
std::vector<line> lines(const std::string &text);

// The messages of the logged lines, without stamp and position, in order.
std::vector<std::string> messages(const std::string &text);

// The lowest configured level at which run logs a line containing message,
// that is the message's own level; -1 when it is not logged at level 7.
int level_of(const std::function<void()> &run, const std::string &message);

}  // namespace test_log
