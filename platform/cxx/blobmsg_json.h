// <libubox/blobmsg_json.h> for C++: the platform's headers declare no C linkage.
#pragma once

extern "C" {
#include <libubox/blobmsg_json.h>
}
#include "after_libubox.h"
