// A time limit of a test's own: when the watched part has not ended within
// its limit, the process says what hung and ends at once with a failure,
// instead of waiting for ctest's timeout to kill it without a word.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace test_time {

class watchdog {
public:
    watchdog(std::chrono::milliseconds limit, std::string what);
    ~watchdog();  // the part ended in time
    watchdog(const watchdog &) = delete;
    watchdog &operator=(const watchdog &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace test_time
