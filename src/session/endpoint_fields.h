// A server's endpoint descriptions in the numbering of the server section's
// options, and the security mode of an option as the stack names it.
#pragma once

#include "cfg/model.h"

#include <open62541/types.h>

#include <bit>
#include <cstdint>

// An enumeration as a server sent it: the stack decodes any 32-bit value
// into it, which its C++ type need not hold, so it is compared as stored.
template <typename E> int32_t utl_sent(const E &value)
{
    static_assert(sizeof(E) == sizeof(int32_t));
    return std::bit_cast<int32_t>(value);
}

// The stack's mode for an option value; anything past Sign is SignAndEncrypt.
inline UA_MessageSecurityMode utl_ua_security_mode(int32_t mode)
{
    switch (mode) {
    case SECURITY_NONE:
        return UA_MESSAGESECURITYMODE_NONE;
    case SECURITY_SIGN:
        return UA_MESSAGESECURITYMODE_SIGN;
    default:
        return UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
    }
}

// Option security_mode of a mode a server names; -1 for one that has none.
inline int utl_option_security_mode(const UA_MessageSecurityMode &mode)
{
    switch (utl_sent(mode)) {
    case UA_MESSAGESECURITYMODE_NONE:
        return SECURITY_NONE;
    case UA_MESSAGESECURITYMODE_SIGN:
        return SECURITY_SIGN;
    case UA_MESSAGESECURITYMODE_SIGNANDENCRYPT:
        return SECURITY_SIGN_ENCRYPT;
    default:
        return -1;
    }
}

// Option identity of a token policy's type; -1 for the types that have none.
inline int utl_option_identity(const UA_UserTokenType &type)
{
    switch (utl_sent(type)) {
    case UA_USERTOKENTYPE_ANONYMOUS:
        return IDENTITY_ANONYMOUS;
    case UA_USERTOKENTYPE_USERNAME:
        return IDENTITY_CREDENTIALS;
    default:
        return -1;
    }
}
