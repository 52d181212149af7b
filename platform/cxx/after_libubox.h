// Included after libubox's headers in C++: libubox names attributes with
// macros (fallthrough, __constructor, __destructor) that break C++ headers
// which use those words themselves (the library's attribute tests, cxxabi.h).
// The libubox headers' own inline code has been read by then.
#undef fallthrough
#undef __constructor
#undef __destructor
