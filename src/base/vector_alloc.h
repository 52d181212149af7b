// The allocator behind utl_v_add, replaceable so that tests can make growth fail.
#pragma once

#include <cstddef>

using utl_v_realloc_fn = void *(*)(void *ptr, size_t size);
extern utl_v_realloc_fn utl_v_realloc;  // the C library's realloc by default
