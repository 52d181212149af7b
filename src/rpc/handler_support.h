// What the method handlers share: the checks of a call's arguments, the
// reply side of a call, the output buffer's reservation and end, and the
// release of the clients a call opened.
#pragma once

#include "cfg/model.h"
#include "log/reason.h"
#include "utl/memory_budget.h"
#include "utl/vector.h"

#include <cxx/libubus.h>

// False after logging "invalid arguments" when any of the three is null.
bool rpc_arguments_ok(const struct ubus_context *ctx, const struct ubus_request_data *req,
                      const struct blob_attr *msg) noexcept;

// False after logging when msg, or anything nested in it at any depth, is
// not well formed: neither ubusd nor blobmsg_parse looks inside tables and
// arrays, and the bridges walk and copy them. False too, with a reason that
// names the field, when any of its texts holds a NUL byte.
bool rpc_message_ok(const struct blob_attr *msg) noexcept;

// Ends a call's use of a server's client, if it holds one: first asks the
// server for its endpoints on that session, to remember one for the next
// call (the caller has its answer by then), then closes the session and
// deletes the client, and clears the reference. The server record stays.
void rpc_release_client(server *s);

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

// The reply side of one call; made once the arguments are checked, it
// starts the call's reason afresh, holds the call's memory budget and
// remembers whether a reply was attempted. The reply ends the caller's call at once (the request is
// deferred and then completed with the reply's status), so that whatever the
// handler does after it, closing sessions above all, keeps no caller waiting.
// Each handler's body runs in a try block whose catch (...) returns
// unexpected(): no exception crosses the C boundary.
class rpc_call {
public:
    rpc_call(struct ubus_context *ctx, struct ubus_request_data *req);
    // {"error": 0, "result": text}, and "reason" when one is given (a
    // replacement stands in the text). Returns the reply's status.
    int answer(const char *text, const char *reason = nullptr);
    // {"error": 1, "result": "ERROR", "reason": the call's first cause}
    int fail();
    // A reply of the handler's own fields, built whole in message.
    int answer_message(struct blob_attr *message);
    // Called from a catch block: logs the exception and, unless a reply was
    // already attempted, answers "ERROR". Returns the call's status.
    int unexpected() noexcept;

private:
    int send(const char *text, bool error, const char *reason);

    // What the stack allocates for the call, from its start to its end.
    call_memory_budget memory_budget_;
    struct ubus_context *ctx_;
    struct ubus_request_data *req_;
    bool replied_ = false;
};
