/*
 * Checks the plain options of a request before a method acts on them. rpc_parse_fields sorts the
 * message's fields into one slot per policy entry and refuses a wrong type; rpc_timeout_deadline
 * takes one such slot and turns it into a point in time. Both report a refusal as an outcome whose
 * text names the option.
 */
#include "rpc/request_fields.h"

#include "log/log.h"

#include <cstring>

namespace {

constexpr int64_t min_timeout_ms = 10;
constexpr int64_t max_timeout_ms = 3600000;

const char *type_words(int type)
{
    switch (type) {
    case BLOBMSG_TYPE_STRING: return "a text";
    case BLOBMSG_TYPE_INT32: return "a number";
    case BLOBMSG_TYPE_TABLE: return "a table";
    case BLOBMSG_TYPE_ARRAY: return "an array";
    case BLOBMSG_TYPE_BOOL: return "true or false";
    default: return "of another type";
    }
}

bool is_integer(int type)
{
    return type == BLOBMSG_TYPE_INT8 || type == BLOBMSG_TYPE_INT16 || type == BLOBMSG_TYPE_INT32 ||
           type == BLOBMSG_TYPE_INT64;
}

bool type_fits(int wanted, int given)
{
    // An integer of any width passes where the policy asks for INT32. blobmsg carries a bool as
    // INT8, so true passes as well; as a timeout it reads as 1 and fails the range.
    return wanted == given || (wanted == BLOBMSG_TYPE_INT32 && is_integer(given));
}

}  // namespace

outcome rpc_parse_fields(const blobmsg_policy *policy, size_t count, struct blob_attr *msg,
                      struct blob_attr **tb)
{
    for (size_t i = 0; i < count; ++i)
        tb[i] = nullptr;
    struct blob_attr *field;
    size_t rem = blob_len(msg);
    // The message itself is the root: its fields follow its header, no name of its own.
    __blob_for_each_attr(field, blob_data(msg), rem)
    {
        const char *name = blobmsg_name(field);
        for (size_t i = 0; i < count; ++i) {
            if (std::strcmp(name, policy[i].name) != 0)
                continue;
            if (!type_fits(policy[i].type, blobmsg_type(field))) {
                LOGX(3, "option %s of another type", policy[i].name);
                return failure(UA_STATUSCODE_BADINVALIDARGUMENT, "option %s must be %s",
                               policy[i].name, type_words(policy[i].type));
            }
            // A name given twice leaves its last field in the slot; names outside the policy are
            // skipped.
            tb[i] = field;
        }
    }
    return {};
}

outcome rpc_timeout_deadline(struct blob_attr *field, int32_t fallback_ms,
                          std::chrono::steady_clock::time_point &deadline)
{
    int64_t ms = fallback_ms;
    if (field) {
        // Each width needs its own getter, and the signed casts keep negatives negative: an INT16
        // of 0xFFFF becomes -1, not 65535.
        switch (blobmsg_type(field)) {
        case BLOBMSG_TYPE_INT64: ms = static_cast<int64_t>(blobmsg_get_u64(field)); break;
        case BLOBMSG_TYPE_INT16: ms = static_cast<int16_t>(blobmsg_get_u16(field)); break;
        case BLOBMSG_TYPE_INT8: ms = static_cast<int8_t>(blobmsg_get_u8(field)); break;
        default: ms = static_cast<int32_t>(blobmsg_get_u32(field)); break;
        }
    }
    // Compared in 64 bits: 4294967306 is refused, while cut to 32 bits it would be 10 and pass.
    // The fallback is checked too.
    if (ms < min_timeout_ms || ms > max_timeout_ms) {
        LOGX(3, "timeout outside [10;3600000]");
        return failure(UA_STATUSCODE_BADINVALIDARGUMENT, "option timeout must be 10 to 3600000 ms");
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return {};
}
