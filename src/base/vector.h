// Growing byte buffer that collects a test's output text.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

struct utl_v {
    size_t len;
    size_t cap;
    unsigned char *data;
};

// Appends n bytes of src (or, with src null, only makes room for them).
// 0 on success, 1 on failure with the vector unchanged.
int utl_v_add(utl_v *v, const void *src, size_t n);

// Appends the whole text, without a NUL; true when it was appended.
inline bool utl_v_add_text(utl_v *v, const std::string &text)
{
    return utl_v_add(v, text.data(), text.size()) == 0;
}

// A vector whose data is released (it grows by realloc) at the end of its scope.
struct owned_vector {
    utl_v v{};
    owned_vector() = default;
    owned_vector(const owned_vector &) = delete;
    owned_vector &operator=(const owned_vector &) = delete;
    ~owned_vector() { std::free(v.data); }
};
