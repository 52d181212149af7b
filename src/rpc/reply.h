// The reply of every method, sent in one place: a record {"error",
// "result"} with "reason" when one is given, or a message of a method's own
// fields. Neither goes when it is more than one ubus message carries: the
// caller would never hear of the call; an "ERROR" record naming that goes
// in its place.
#pragma once

#include <cxx/libubus.h>

#include <cstddef>

// libubus and ubusd refuse a message over 1 MiB (UBUS_MAX_MSGLEN as the
// platform builds it; no header says), and the caller would never hear of
// the call. The rest of the message is ubus's own fields and the record's.
inline constexpr std::size_t reply_max_bytes = 1024 * 1024 - 4096;

// 0 when sent, 1 otherwise. reason, when given, is added as a third field.
int reply(struct ubus_context *ctx, struct ubus_request_data *req, const char *result, bool error,
          const char *reason = nullptr);
// The built message as the reply. 0 when sent, 1 otherwise.
int reply_message(struct ubus_context *ctx, struct ubus_request_data *req, blob_buf &message);
