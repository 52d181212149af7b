// A whole file's bytes, for certificates, keys and trust lists.
#pragma once

#include <string>
#include <vector>

#include <open62541/types.h>

namespace demo {

class byte_file {
public:
    byte_file() = default;
    // Throws std::runtime_error when the file cannot be read or is empty.
    explicit byte_file(const std::string &path);

    // Borrows the bytes; valid while this object lives unchanged.
    UA_ByteString view() const;

private:
    std::vector<UA_Byte> bytes_;
};

}  // namespace demo
