// What the OPC UA stack may hold for one call: its allocations go through
// the stack's allocator hook, which counts the bytes live, and one that would
// take them past the budget fails. The stack then fails the call's step as
// for any allocation that fails, and the call's reason names the budget. An
// answer within the message limits can decode into many times its size
// (small elements of large arrays); the budget is what bounds the daemon.
#pragma once

#include "base/outcome.h"

#include <cstddef>

constexpr size_t call_memory_budget_bytes = size_t{16} << 20;
// The reason of a call whose answer went past the budget.
inline constexpr const char *call_memory_budget_reason = "the server's answer needs more than 16 MiB";

// One call's budget, on the thread that makes the call: set up at the
// call's start, the allocator hook and the count put back as they were at
// its end, whichever way the call ends. What the call frees returns to it.
class call_memory_budget {
    friend const char *call_memory_budget_cause() noexcept;
    friend class memory_budget_taker;

public:
    explicit call_memory_budget(size_t limit = call_memory_budget_bytes) noexcept;
    ~call_memory_budget();
    call_memory_budget(const call_memory_budget &) = delete;
    call_memory_budget &operator=(const call_memory_budget &) = delete;

    // True once an allocation was refused.
    bool exceeded() const noexcept { return exceeded_; }
    // Bytes the stack holds of the call's allocations now, and at most.
    size_t in_use() const noexcept { return in_use_; }
    size_t peak() const noexcept { return peak_; }

    // For the hook: whether bytes more fit (noting the refusal when not),
    // and the count of what was taken and given back.
    bool admits(size_t bytes) noexcept;
    void take(size_t bytes) noexcept;
    void give(size_t bytes) noexcept;

private:
    size_t limit_;
    size_t in_use_ = 0;
    size_t peak_ = 0;
    bool exceeded_ = false;
    bool cause_pending_ = false;  // a refusal's cause that no taker was given, not yet given
    first_cause *taker_ = nullptr;  // whose answer the stack takes now
    call_memory_budget *outer_;
    void *(*outer_malloc_)(size_t);
    void (*outer_free_)(void *);
    void *(*outer_calloc_)(size_t, size_t);
    void *(*outer_realloc_)(void *, size_t);
};

// While it stands, what the stack allocates is for the answers that one
// server's client takes (a step of that client): a refusal of the call's
// budget is then noted into that client's causes (its session's, as the cause
// of the failure that follows) and is no other server's. Without causes
// (null) a refusal stays the call's own.
class memory_budget_taker {
public:
    explicit memory_budget_taker(first_cause *causes) noexcept;
    ~memory_budget_taker();
    memory_budget_taker(const memory_budget_taker &) = delete;
    memory_budget_taker &operator=(const memory_budget_taker &) = delete;

private:
    call_memory_budget *budget_;
    first_cause *outer_ = nullptr;
};

// The reason of the current call's budget when it refused an allocation
// that no taker stood for since this was last asked (the first cause of the
// failure that follows), else empty: the refusal's cause is given once.
const char *call_memory_budget_cause() noexcept;
