// <libubox/uloop.h> for C++: the platform's headers declare no C linkage.
#pragma once

extern "C" {
#include <libubox/uloop.h>
}
#include "after_libubox.h"
