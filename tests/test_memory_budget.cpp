// A call's memory budget: what the stack allocates while it lives is
// counted, an allocation past it fails and names the budget in the call's
// reason, what is freed returns, and the stack's allocator is put back at
// its end, also when the call ends by an exception. Answers within the
// message limits that decode into far more than their size fail under it
// and stay within it.
#include "log/reason.h"
#include "support/crafted_answers.h"
#include "base/message_limits.h"
#include "session/memory_budget.h"

#include <gtest/gtest.h>
#include <open62541/types.h>
#include <open62541/types_generated_handling.h>

#include <stdexcept>

namespace {

constexpr size_t MiB = size_t{1} << 20;

TEST(memory_budget, an_allocation_past_it_fails_names_it_and_what_is_freed_returns)
{
    call_memory_budget budget;
    void *first = UA_malloc(10 * MiB);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(UA_malloc(7 * MiB), nullptr);
    EXPECT_TRUE(budget.exceeded());
    EXPECT_STREQ(call_memory_budget_cause(), call_memory_budget_reason);
    EXPECT_STREQ(call_memory_budget_cause(), "");  // given once
    UA_free(first);
    void *again = UA_calloc(1, 15 * MiB);
    EXPECT_NE(again, nullptr);
    UA_free(again);
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_GE(budget.peak(), 15 * MiB);
}

// One budget for the call, and a refusal is the cause of the one whose
// answer was being taken: the other and the call itself are not given it.
TEST(memory_budget, a_refusal_goes_to_the_taker_of_the_moment_alone)
{
    call_memory_budget budget;
    first_cause refused_for, other;
    void *held = nullptr;
    {
        const memory_budget_taker taking(&other);
        held = UA_malloc(10 * MiB);
        ASSERT_NE(held, nullptr);
    }
    {
        const memory_budget_taker taking(&refused_for);
        EXPECT_EQ(UA_malloc(7 * MiB), nullptr);
    }
    EXPECT_EQ(refused_for.take(), call_memory_budget_reason);
    EXPECT_EQ(other.take(), "");
    EXPECT_STREQ(call_memory_budget_cause(), "");
    EXPECT_EQ(UA_malloc(7 * MiB), nullptr);  // no taker now: the call's own
    EXPECT_STREQ(call_memory_budget_cause(), call_memory_budget_reason);
    UA_free(held);
}

TEST(memory_budget, each_way_of_allocating_is_counted)
{
    struct step {
        const char *what;
        void *(*allocate)(void *held);
        bool fits;
        bool reallocates = false;
    };
    const step steps[] = {
        {"malloc within", [](void *) { return UA_malloc(4 * MiB); }, true},
        {"malloc past", [](void *) { return UA_malloc(17 * MiB); }, false},
        {"calloc past", [](void *) { return UA_calloc(17, MiB); }, false},
        {"calloc whose product wraps", [](void *) { return UA_calloc(SIZE_MAX / 2, 4); }, false},
        {"realloc growing within", [](void *held) { return UA_realloc(held, 12 * MiB); }, true, true},
        {"realloc growing past", [](void *held) { return UA_realloc(held, 20 * MiB); }, false, true},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        call_memory_budget budget;
        void *held = UA_malloc(2 * MiB);
        ASSERT_NE(held, nullptr);
        void *got = s.allocate(held);
        EXPECT_EQ(got != nullptr, s.fits);
        EXPECT_EQ(budget.exceeded(), !s.fits);
        EXPECT_LE(budget.peak(), call_memory_budget_bytes + MiB);
        // A realloc that succeeds takes the block; one that fails leaves it.
        if (!(s.reallocates && got))
            UA_free(held);
        UA_free(got);
        EXPECT_EQ(budget.in_use(), 0u);
    }
}

TEST(memory_budget, the_allocator_is_put_back_at_the_end_also_on_an_exception)
{
    auto *const before = UA_mallocSingleton;
    try {
        call_memory_budget budget;
        EXPECT_NE(UA_mallocSingleton, before);
        throw std::runtime_error("the call failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(UA_mallocSingleton, before);
    // Outside a call the stack allocates as it likes.
    void *big = UA_malloc(32 * MiB);
    EXPECT_NE(big, nullptr);
    UA_free(big);
}

// The answers decode whole without a budget (so they are answers a server
// may send); under one, those that decode into more than it fail within it.
// Four million Booleans take 4 MB decoded: it is their JSON text that does
// not fit, which the end-to-end suite shows.
TEST(memory_budget, answers_within_the_message_limit_that_decode_into_more_fail_within_it)
{
    struct answer {
        std::string what;
        crafted::bytes body;
        const UA_DataType *type;
        bool fits;
    };
    std::vector<answer> answers;
    using crafted::element;
    for (element e : {element::boolean, element::localized_text, element::data_value, element::variant,
                      element::diagnostic_info})
        answers.push_back({std::string("Read of 4M ") + crafted::element_name(e),
                           crafted::read_response_of_array(e, 4'000'000),
                           &UA_TYPES[UA_TYPES_READRESPONSE], e == element::boolean});
    answers.push_back({"Browse of 232789 references", crafted::browse_response_of_references(232789),
                       &UA_TYPES[UA_TYPES_BROWSERESPONSE], false});
    for (const answer &a : answers) {
        SCOPED_TRACE(a.what);
        ASSERT_LE(a.body.size(), UTL_MAX_MESSAGE_BYTES);
        // Past the type's NodeId of four bytes.
        const UA_ByteString encoded{a.body.size() - 4, const_cast<UA_Byte *>(a.body.data() + 4)};
        void *decoded = UA_new(a.type);
        ASSERT_EQ(UA_decodeBinary(&encoded, decoded, a.type, nullptr), UA_STATUSCODE_GOOD);
        UA_delete(decoded, a.type);
        call_memory_budget budget;
        decoded = UA_new(a.type);
        EXPECT_EQ(UA_decodeBinary(&encoded, decoded, a.type, nullptr) == UA_STATUSCODE_GOOD, a.fits);
        UA_delete(decoded, a.type);
        EXPECT_EQ(budget.exceeded(), !a.fits);
        EXPECT_LE(budget.peak(), call_memory_budget_bytes + MiB);
        EXPECT_EQ(budget.in_use(), 0u);
        EXPECT_STREQ(call_memory_budget_cause(), a.fits ? "" : call_memory_budget_reason);
    }
}

} // namespace
