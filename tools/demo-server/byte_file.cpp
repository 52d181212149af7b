/*
 * Reads a file whole into memory, throwing when it cannot be opened, breaks off or holds nothing,
 * and lends the bytes to open62541 calls as a UA_ByteString without copying.
 */
#include "byte_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace demo {

byte_file::byte_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || bytes_.empty())
        throw std::runtime_error("cannot read " + path);
}

UA_ByteString byte_file::view() const {
    return UA_ByteString{bytes_.size(), const_cast<UA_Byte *>(bytes_.data())};
}

}  // namespace demo
