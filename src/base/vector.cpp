/*
 * Appends bytes to a buffer that grows through a replaceable allocator, and changes the vector
 * only once growth has succeeded.
 */
#include "base/vector.h"

#include "base/vector_alloc.h"

#include <cstdlib>
#include <cstring>

utl_v_realloc_fn utl_v_realloc = std::realloc;

int utl_v_add(utl_v *v, const void *src, size_t n)
{
    if (!v)
        return n == 0 ? 0 : 1;
    size_t new_len = v->len + n;
    // A sum past SIZE_MAX wraps below len.
    if (new_len < v->len)
        return 1;
    if (v->cap < new_len) {
        // Exact growth: the holders reserve up front, so a typical output
        // never reallocates.
        auto *grown = static_cast<unsigned char *>(utl_v_realloc(v->data, new_len));
        if (!grown)
            return 1;
        v->data = grown;
        v->cap = new_len;
        std::memset(v->data + v->len, 0, n);
    }
    // len stays, so the next append fills the room made here.
    if (!src)
        return 0;
    if (n > 0)
        std::memcpy(v->data + v->len, src, n);
    v->len = new_len;
    return 0;
}
