#include "session/memory_budget.h"

#include "log/log.h"

#include <open62541/types.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace {

// In the static TLS that glibc keeps spare for modules loaded later: as a
// dynamic TLS block of the loaded plug-in it made LeakSanitizer's scan crash
// at the exit of a program that loads the plug-in (the sanitized suites).
// musl gives a loaded module no such room, and has no sanitizers to please.
#if defined(__GLIBC__)
#define BUDGET_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define BUDGET_TLS_MODEL
#endif
thread_local call_memory_budget *current_budget BUDGET_TLS_MODEL = nullptr;

// The count is of what the allocator really holds for a block. A block
// freed in a call that was allocated before it (a cache of an earlier call)
// gives back what the count never had: the count stops at zero.
size_t held_by(void *block) noexcept
{
    return block ? malloc_usable_size(block) : 0;
}

void *budget_malloc(size_t size)
{
    if (!current_budget->admits(size))
        return nullptr;
    void *block = std::malloc(size);
    current_budget->take(held_by(block));
    return block;
}

void budget_free(void *block)
{
    current_budget->give(held_by(block));
    std::free(block);
}

void *budget_calloc(size_t count, size_t size)
{
    // A product that wraps asks for more than any budget.
    const size_t bytes = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    if (!current_budget->admits(bytes))
        return nullptr;
    void *block = std::calloc(count, size);
    current_budget->take(held_by(block));
    return block;
}

void *budget_realloc(void *block, size_t size)
{
    const size_t before = held_by(block);
    if (size > before && !current_budget->admits(size - before))
        return nullptr;
    void *moved = std::realloc(block, size);
    if (moved || size == 0)
        current_budget->give(before);
    current_budget->take(held_by(moved));
    return moved;
}

} // namespace

call_memory_budget::call_memory_budget(size_t limit) noexcept
    : limit_(limit), outer_(current_budget), outer_malloc_(UA_mallocSingleton),
      outer_free_(UA_freeSingleton), outer_calloc_(UA_callocSingleton),
      outer_realloc_(UA_reallocSingleton)
{
    current_budget = this;
    UA_mallocSingleton = budget_malloc;
    UA_freeSingleton = budget_free;
    UA_callocSingleton = budget_calloc;
    UA_reallocSingleton = budget_realloc;
}

call_memory_budget::~call_memory_budget()
{
    UA_mallocSingleton = outer_malloc_;
    UA_freeSingleton = outer_free_;
    UA_callocSingleton = outer_calloc_;
    UA_reallocSingleton = outer_realloc_;
    current_budget = outer_;
    // An enclosing budget pays for what this one kept.
    if (outer_)
        outer_->take(in_use_);
}

bool call_memory_budget::admits(size_t bytes) noexcept
{
    // The count is of blocks as the allocator rounds them, so it may pass
    // the limit by a rounding.
    if (in_use_ <= limit_ && bytes <= limit_ - in_use_)
        return true;
    if (taker_) {
        try {
            taker_->note(call_memory_budget_reason);
        } catch (...) {
            // No room for the note: the failure still stands, its cause unnamed.
        }
    } else {
        cause_pending_ = true;
    }
    if (!exceeded_) {
        exceeded_ = true;
        try {
            LOGX(2, "the stack asked for %zu bytes more with %zu of the call's %zu in use", bytes,
                 in_use_, limit_);
        } catch (...) {
            // No room for the line either: the failure still stands.
        }
    }
    return false;
}

void call_memory_budget::take(size_t bytes) noexcept
{
    in_use_ += bytes;
    if (in_use_ > peak_)
        peak_ = in_use_;
}

void call_memory_budget::give(size_t bytes) noexcept
{
    in_use_ = bytes < in_use_ ? in_use_ - bytes : 0;
}

memory_budget_taker::memory_budget_taker(first_cause *causes) noexcept : budget_(current_budget)
{
    if (!budget_)
        return;
    outer_ = budget_->taker_;
    budget_->taker_ = causes;
}

memory_budget_taker::~memory_budget_taker()
{
    if (budget_)
        budget_->taker_ = outer_;
}

const char *call_memory_budget_cause() noexcept
{
    if (!current_budget || !current_budget->cause_pending_)
        return "";
    current_budget->cause_pending_ = false;
    return call_memory_budget_reason;
}
