// Wraps fuzz bytes as the payload of a root blob attribute, the way a request
// message reaches a handler: the header is right, the payload is anything.
#pragma once

#include <cxx/blob.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint32_t> fuzz_message(const uint8_t *data, size_t size)
{
    if (size > BLOB_ATTR_LEN_MASK - sizeof(blob_attr))
        size = BLOB_ATTR_LEN_MASK - sizeof(blob_attr);
    std::vector<uint32_t> words(1 + (size + 3) / 4, 0);
    words[0] = htonl(static_cast<uint32_t>(size + sizeof(blob_attr)));
    if (size != 0)
        std::memcpy(&words[1], data, size);
    return words;
}
