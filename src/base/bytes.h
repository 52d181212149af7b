// Bytes as the records and the identity hold them (certificates, keys), and
// the view of them that the stack's calls take.
#pragma once

#include <open62541/types.h>

#include <vector>

using byte_string = std::vector<UA_Byte>;

// A non-owning view for the stack's calls; the bytes stay with their owner.
inline UA_ByteString ua_view(const byte_string &b)
{
    UA_ByteString s;
    s.length = b.size();
    s.data = b.empty() ? nullptr : const_cast<UA_Byte *>(b.data());
    return s;
}
