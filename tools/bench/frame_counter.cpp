/*
 * Follows a byte stream from one chunk header to the next without storing bodies: feed gathers
 * header bytes across calls, and take_header checks them, counts the chunk and sets how much body
 * to skip. After a bad header the place of the next one is unknown, so feed drops everything from
 * then on.
 */
#include "frame_counter.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {

constexpr size_t header_size = 8;

bool known_message_type(const uint8_t *h)
{
    static const char *const types[] = {"HEL", "ACK", "ERR", "RHE", "OPN", "MSG", "CLO"};
    return std::any_of(std::begin(types), std::end(types),
                       [h](const char *t) { return std::memcmp(h, t, 3) == 0; });
}

bool known_chunk_type(uint8_t c)
{
    return c == 'F' || c == 'C' || c == 'A';
}

} // namespace

void opcua_frame_counter::feed(const uint8_t *data, size_t len)
{
    while (len > 0 && !lost_) {
        if (body_left_ > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(body_left_, len));
            body_left_ -= n;
            data += n;
            len -= n;
            continue;
        }
        size_t n = std::min(header_size - have_, len);
        std::memcpy(header_ + have_, data, n);
        have_ += n;
        data += n;
        len -= n;
        if (have_ == header_size)
            take_header();
    }
}

void opcua_frame_counter::take_header()
{
    have_ = 0;
    uint32_t size = static_cast<uint32_t>(header_[4]) | static_cast<uint32_t>(header_[5]) << 8 |
                    static_cast<uint32_t>(header_[6]) << 16 |
                    static_cast<uint32_t>(header_[7]) << 24;
    // The size test also keeps the subtraction below from wrapping.
    if (!known_message_type(header_) || !known_chunk_type(header_[3]) || size < header_size) {
        lost_ = true;
        return;
    }
    ++chunks_;
    if (std::memcmp(header_, "MSG", 3) == 0 && header_[3] == 'F')
        ++requests_;
    // A size of 58 skips 50 bytes; a size of 8 leaves 0, so the next byte starts a new header.
    body_left_ = size - header_size;
}
