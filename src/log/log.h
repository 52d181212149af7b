// The system's one leveled logger: syslog, or standard error with stamps.
#pragma once

#include <cstdarg>

extern "C" {
int log_init(int target, int level);
int logx(const char *file, int line, const char *function, int level, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
int log_va(const char *file, int line, const char *function, int level, const char *format,
           va_list args) __attribute__((format(printf, 5, 0)));
int log_get_level(void);
}

// Position of the calling source line; __FILE__ reads "src/..." thanks to
// -ffile-prefix-map.
#define LOGX(level, ...) logx(__FILE__, __LINE__, __func__, (level), __VA_ARGS__)

// Writes "entered" when an operation starts and "left" when it returns.
class log_trace {
public:
    log_trace(const char *file, int line, const char *function)
        : file_(file), line_(line), function_(function)
    {
        logx(file_, line_, function_, 7, "entered");
    }
    ~log_trace() { logx(file_, line_, function_, 7, "left"); }
    log_trace(const log_trace &) = delete;
    log_trace &operator=(const log_trace &) = delete;

private:
    const char *file_;
    int line_;
    const char *function_;
};

#define LOG_TRACE() log_trace log_trace_guard_(__FILE__, __LINE__, __func__)
