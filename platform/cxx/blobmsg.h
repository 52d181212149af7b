// <libubox/blobmsg.h> for C++: the platform's headers declare no C linkage.
#pragma once

extern "C" {
#include <libubox/blobmsg.h>
}
#include "after_libubox.h"
