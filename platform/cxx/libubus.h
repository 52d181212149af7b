// <libubus.h> for C++: the platform's headers declare no C linkage.
#pragma once

extern "C" {
#include <libubus.h>
}
#include "after_libubox.h"
