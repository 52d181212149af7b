// A server's answers through the stack's decoder as a call decodes them,
// under the call's memory budget: the input's first byte picks the service
// (Read, Browse, BrowseNext, GetEndpoints, CreateSession, ActivateSession),
// the rest is its binary response. Whatever the bytes, the stack holds no
// more than the budget at any time, and all of it is given back when the
// answer is cleared.
#include "session/memory_budget.h"

#include <open62541/types.h>

#include <cstdlib>
#include <iterator>

namespace {

const int answer_types[] = {
    UA_TYPES_READRESPONSE,          UA_TYPES_BROWSERESPONSE,        UA_TYPES_BROWSENEXTRESPONSE,
    UA_TYPES_GETENDPOINTSRESPONSE,  UA_TYPES_CREATESESSIONRESPONSE, UA_TYPES_ACTIVATESESSIONRESPONSE,
};

// What the allocator may round a block up to, beyond the budget's count.
constexpr size_t rounding_slack = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const UA_DataType *type = &UA_TYPES[answer_types[data[0] % std::size(answer_types)]];
    const UA_ByteString encoded{size - 1, const_cast<UA_Byte *>(data + 1)};
    call_memory_budget budget;
    void *answer = UA_new(type);
    if (!answer)
        return 0;
    const UA_StatusCode status = UA_decodeBinary(&encoded, answer, type, nullptr);
    UA_delete(answer, type);
    if (budget.peak() > call_memory_budget_bytes + rounding_slack)
        std::abort();
    if (budget.in_use() != 0)
        std::abort();
    // A refusal of the budget fails the decoding, never the other way round.
    if (budget.exceeded() && status == UA_STATUSCODE_GOOD)
        std::abort();
    return 0;
}
