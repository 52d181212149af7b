// What a step that can fail returns: good, or failed with its status and its
// reason in the admin's words, for the reply's "reason" (never a password, a
// key or a file's content; at most reason_max_length bytes of UTF-8; empty
// when the log alone says why). Each caller checks it, passes it up or puts
// it under its own scope; the method handler puts the reply's reason from it.
#pragma once

#include <open62541/types.h>

#include <string>

class outcome {
public:
    outcome() = default;  // good
    static outcome failure(std::string reason = {},
                           UA_StatusCode status = UA_STATUSCODE_BADUNEXPECTEDERROR);

    bool ok() const { return !failed_; }
    UA_StatusCode status() const { return status_; }
    const std::string &reason() const { return reason_; }

    // The same, its reason (when it has one) after "scope: ".
    outcome under(const std::string &scope) const;
    // The same, with an earlier cause of the same failure as its reason:
    // a failure's first cause is the one that tells.
    outcome after(const std::string &earlier) const;

private:
    bool failed_ = false;
    UA_StatusCode status_ = UA_STATUSCODE_GOOD;
    std::string reason_;
};

// A failure whose reason is formatted as printf formats.
outcome failure(UA_StatusCode status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The first cause of a stretch of steps: the later ones are dropped.
class first_cause {
public:
    void note(const std::string &reason)
    {
        if (first_.empty())
            first_ = reason;
    }
    void note(const outcome &o) { note(o.reason()); }
    const std::string &text() const { return first_; }
    // The cause, which is no longer kept.
    std::string take()
    {
        std::string taken = std::move(first_);
        first_.clear();
        return taken;
    }

private:
    std::string first_;
};
