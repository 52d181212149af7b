// The two-field reply record {"error", "result"} of every method.
#pragma once

#include <cxx/libubus.h>

// 0 when sent, 1 otherwise. reason, when given, is added as a third field.
int reply(struct ubus_context *ctx, struct ubus_request_data *req, const char *result, bool error,
          const char *reason = nullptr);
