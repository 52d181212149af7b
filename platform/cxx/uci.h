// <uci.h> for C++: the platform's headers declare no C linkage.
#pragma once

extern "C" {
#include <uci.h>
}
