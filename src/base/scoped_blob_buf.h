// A blob buffer released at the end of its scope, on every path once init
// was tried (a zero-filled buffer frees as nothing).
#pragma once

#include <cxx/blob.h>

struct scoped_blob_buf {
    blob_buf buf{};
    scoped_blob_buf() = default;
    scoped_blob_buf(const scoped_blob_buf &) = delete;
    scoped_blob_buf &operator=(const scoped_blob_buf &) = delete;
    ~scoped_blob_buf() { blob_buf_free(&buf); }
};
