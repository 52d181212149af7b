// One direction of a relayed connection: bytes read from the source are held
// until their time of arrival plus the delay, then written to the destination
// in the order they came.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

using relay_clock = std::chrono::steady_clock;

class delayed_stream {
public:
    enum class io { more, would_block, end, failed };

    explicit delayed_stream(relay_clock::duration delay) : delay_(delay) {}

    // Reads what the source has now, stamping it with now + delay; more: the
    // bytes read are newest(). end: the source closed.
    io read_from(int fd, relay_clock::time_point now);
    const std::vector<uint8_t> &newest() const { return chunks_.back().bytes; }
    // Writes every chunk that is due at now. would_block: the destination is full.
    io flush_to(int fd, relay_clock::time_point now);

    bool empty() const { return chunks_.empty(); }
    // Room for more: the source is read only while the backlog is small.
    bool accepts_more() const { return queued_ < max_backlog; }
    // Due time of the oldest chunk; only meaningful when not empty.
    relay_clock::time_point next_due() const { return chunks_.front().due; }
    bool blocked() const { return blocked_; }
    // Bytes written to the destination so far.
    uint64_t sent() const { return sent_; }

    bool source_ended = false;
    bool destination_shut = false;

private:
    struct chunk {
        relay_clock::time_point due;
        std::vector<uint8_t> bytes;
        size_t sent = 0;
    };
    static constexpr size_t max_backlog = 4u << 20;

    relay_clock::duration delay_;
    std::deque<chunk> chunks_;
    size_t queued_ = 0;
    uint64_t sent_ = 0;
    bool blocked_ = false;
};
