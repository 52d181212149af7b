// What the handler skeleton and the methods share: the checks of a call's
// arguments, the reply side of a call, the output buffer's reservation and end.
#pragma once

#include "base/outcome.h"
#include "base/vector.h"
#include "session/memory_budget.h"

#include <cxx/libubus.h>

// False after logging "invalid arguments" when any of the three is null.
bool rpc_arguments_ok(const struct ubus_context *ctx, const struct ubus_request_data *req,
                      const struct blob_attr *msg) noexcept;

// Failed when msg, or anything nested in it at any depth, is not well
// formed: neither ubusd nor blobmsg_parse looks inside tables and arrays,
// and the bridges walk and copy them; failed too, with a reason that names
// the field, when any of its texts holds a NUL byte.
outcome rpc_message_ok(const struct blob_attr *msg);

// Room in out for a typical output (1024 bytes). False after logging
// "failed to initialize vector".
bool rpc_reserve_output(utl_v *out);
// Ends the output with its NUL, so that rpc_output_text can be sent. False
// after logging "failed to append NUL".
bool rpc_end_output(utl_v *out);
// The text of an output that rpc_end_output ended.
inline const char *rpc_output_text(const utl_v &out)
{
    return reinterpret_cast<const char *>(out.data);
}

class method_answer;

// The reply side of one call; made once the arguments are checked, it holds
// the call's memory budget and remembers whether a reply was attempted. The
// reply ends the caller's call at once (the request is deferred and then
// completed with the reply's status), so that whatever the
// handler does after it, closing sessions above all, keeps no caller waiting.
// The handler skeleton (rpc/method.h) runs the method in a try block whose
// catch (...) returns unexpected(): no exception crosses the C boundary.
class rpc_call {
public:
    rpc_call(struct ubus_context *ctx, struct ubus_request_data *req);
    // The method's answer (rpc/reply.h says how it goes). Returns the
    // reply's status.
    int answer(method_answer &answer);
    // {"error": 1, "result": "ERROR", "reason": the failure's cause}
    int fail(const outcome &why);
    // Called from a catch block: logs the exception and, unless a reply was
    // already attempted, answers "ERROR". Returns the call's status.
    int unexpected() noexcept;

private:
    int send(const char *text, bool error, const char *reason, blob_buf *fields);

    // What the stack allocates for the call, from its start to its end.
    call_memory_budget memory_budget_;
    struct ubus_context *ctx_;
    struct ubus_request_data *req_;
    bool replied_ = false;
};
