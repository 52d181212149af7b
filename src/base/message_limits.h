// What a connection takes from a server. A reply carries 1 MiB of text at
// most; an answer much larger than that ends as an error anyway, so the
// channel takes no message over 4 MiB (the stack's default takes any size)
// and the stack fails a larger one with BadResponseTooLarge before it
// buffers more (one of more chunks with BadEncodingLimitsExceeded, a chunk
// over the receive buffer with BadTcpMessageTooLarge: the project's patch of
// the stack gives each limit its status). Chunks are counted for the smallest chunk a server may send
// (8 KiB), so that no message within the size is refused for its chunks.
#pragma once

#include <open62541/types.h>

inline constexpr UA_UInt32 UTL_MAX_MESSAGE_BYTES = 4 * 1024 * 1024;
inline constexpr UA_UInt32 UTL_MIN_CHUNK_BYTES = 8192;
inline constexpr UA_UInt32 UTL_MAX_CHUNK_COUNT = UTL_MAX_MESSAGE_BYTES / UTL_MIN_CHUNK_BYTES;
// The largest chunk a connection takes: the stack's default, which the
// server's acknowledgement may lower.
inline constexpr UA_UInt32 UTL_RECV_BUFFER_BYTES = 64 * 1024;
