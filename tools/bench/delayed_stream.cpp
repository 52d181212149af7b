/*
 * Queues what recv returns as chunks stamped with a due time, and sends them once that time has
 * come. Both calls take the current time from the caller, and queued_ tracks the bytes read but
 * not yet sent.
 */
#include "delayed_stream.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

delayed_stream::io delayed_stream::read_from(int fd, relay_clock::time_point now)
{
    uint8_t buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) {
        source_ended = true;
        return io::end;
    }
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? io::would_block
                                                                          : io::failed;
    chunks_.push_back(chunk{now + delay_, std::vector<uint8_t>(buf, buf + n), 0});
    queued_ += static_cast<size_t>(n);
    return io::more;
}

delayed_stream::io delayed_stream::flush_to(int fd, relay_clock::time_point now)
{
    blocked_ = false;
    // The delay is the same for every chunk, so with a steady clock the front is due first.
    while (!chunks_.empty() && chunks_.front().due <= now) {
        chunk &c = chunks_.front();
        ssize_t n = ::send(fd, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                blocked_ = true;
                return io::would_block;
            }
            return io::failed;
        }
        // A partial send keeps the chunk in front: after 600 of 1000 bytes, the next send starts
        // at byte 600.
        c.sent += static_cast<size_t>(n);
        sent_ += static_cast<uint64_t>(n);
        queued_ -= static_cast<size_t>(n);
        if (c.sent == c.bytes.size())
            chunks_.pop_front();
    }
    return io::more;
}
