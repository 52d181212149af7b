#include "support/log_capture.h"

#include "log/log.h"

#include <algorithm>
#include <sstream>

namespace test_log {

capture::capture(int level) : saved_level_(log_get_level())
{
    log_init(0, level);
    testing::internal::CaptureStderr();
    running_ = true;
}

capture::~capture()
{
    stop();
}

const std::string &capture::stop()
{
    if (running_) {
        running_ = false;
        text_ = testing::internal::GetCapturedStderr();
        log_init(0, saved_level_);
    }
    return text_;
}

testing::AssertionResult in_order(const std::string &text, const std::vector<std::string> &messages)
{
    size_t from = 0;
    for (const auto &m : messages) {
        size_t at = text.find(m, from);
        if (at == std::string::npos) {
            bool elsewhere = text.find(m) != std::string::npos;
            return testing::AssertionFailure()
                   << "\"" << m << "\" " << (elsewhere ? "appears too early" : "does not appear")
                   << " in:\n" << text;
        }
        from = at + m.size();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult absent(const std::string &text, const std::string &message)
{
    if (text.find(message) == std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << message << "\" appears in:\n" << text;
}

size_t count(const std::string &text, const std::string &message)
{
    size_t n = 0;
    if (message.empty())
        return 0;
    for (size_t at = text.find(message); at != std::string::npos;
         at = text.find(message, at + message.size()))
        ++n;
    return n;
}

// A line reads "[stamp] POSITION<padding to 50> MESSAGE", the position ending in "():".
static std::string message_of(const std::string &line)
{
    size_t start = line.find("] ");
    size_t end = start == std::string::npos ? start : line.find("():", start);
    if (end == std::string::npos)
        return line;
    start += 2;
    end += 3;
    size_t at = start + std::max<size_t>(end - start, 50) + 1;
    return at <= line.size() ? line.substr(at) : std::string();
}

std::vector<std::string> messages(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(message_of(line));
    return out;
}

}  // namespace test_log
