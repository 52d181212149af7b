// <libubox/blob.h> for C++: the platform's headers declare no C linkage.
#pragma once

extern "C" {
#include <libubox/blob.h>
}
#include "after_libubox.h"
