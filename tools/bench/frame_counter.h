// Counts OPC UA TCP messages in one direction of a byte stream by reading the
// chunk headers as they pass: three letters of message type, one letter of
// chunk type and the little-endian 32-bit chunk size, which counts the eight
// header bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class opcua_frame_counter {
public:
    // Takes the next bytes of the stream, split anywhere.
    void feed(const uint8_t *data, size_t len);
    // Final chunks of type MSG: one per service request from a client.
    uint64_t requests() const { return requests_; }
    // Every chunk header seen (HEL, OPN, MSG, CLO, ...).
    uint64_t chunks() const { return chunks_; }
    // True once a header was not an OPC UA chunk header; counting stops there.
    bool lost() const { return lost_; }

private:
    void take_header();

    uint8_t header_[8] = {};
    size_t have_ = 0;
    uint64_t body_left_ = 0;
    uint64_t requests_ = 0;
    uint64_t chunks_ = 0;
    bool lost_ = false;
};
