// One owner for whatever a C API hands out: released with the API's own
// release function (whose result, if any, is dropped).
#pragma once

#include <memory>

template <typename T, auto Release> struct c_release {
    void operator()(T *p) const { static_cast<void>(Release(p)); }
};

template <typename T, auto Release> using c_owner = std::unique_ptr<T, c_release<T, Release>>;
