// A session with one server: the stack's client, opened for a server record,
// asked through one request helper, and closed again. The record stays
// configuration; whoever holds a call's sessions (session_set) holds this.
#pragma once

#include "base/outcome.h"
#include "cfg/model.h"
#include "session/async_request.h"
#include "session/client_close.h"
#include "session/client_steps.h"
#include "session/endpoint_cache.h"

#include <open62541/client.h>

#include <chrono>
#include <memory>
#include <optional>

using steady_time = std::chrono::steady_clock::time_point;

// How long one request waits for its answer: until the deadline, or, without
// one, the session's own timeout (option timeout of its server).
using request_deadline = std::optional<steady_time>;

// Whole milliseconds left until the deadline, cut down; 0 or less when none is.
int64_t ms_until(steady_time deadline);

// The end of what a call that started at `start` does with s: its timeout from then.
steady_time server_deadline(steady_time start, const server &s);

// What a session is given after the call's reply, past its deadline, to close
// politely: then its socket is closed, and the daemon serves the next caller.
inline constexpr std::chrono::milliseconds SESSION_CLOSE_ALLOWANCE{250};

class session {
public:
    // Not open yet: open() connects. The server outlives the session. A
    // session of a call has the call's deadline for all it does (the
    // connect, every request, the close); one without (the periodic
    // reader's) gives each of them the server's timeout from its start.
    explicit session(const server &s, std::optional<steady_time> deadline = {});
    // Closes what is open (close()).
    ~session();
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    const server &config() const { return server_; }
    bool is_open() const { return client_ != nullptr; }

    // Connects anew, closing first the client it had; failed (not open)
    // after logging, with the cause. The session's deadline bounds all the
    // connect waits for: the identity's lock, the stack's connect, the
    // server's offers for a reason, the close of a client that failed.
    outcome open();
    // open() in three parts, so that several sessions connect at the same
    // time: begin_open starts the connect (its first attempt), the wait that
    // opening_wait gives (null when there is nothing to wait for) is stepped
    // with others until it is done, and end_open ends the open as open()
    // does (a second attempt, when the first calls for one, waits alone).
    void begin_open();
    stepped_client *opening_wait();
    outcome end_open();
    // Drops an open that was begun and will not be ended: its client goes at
    // once, and the session stays closed.
    void cancel_open();
    // Keeps an open session whose channel and session are healthy; else
    // connects anew (logged "reloading connection"). A disabled server's
    // session is left as it is: good when it is open.
    outcome check();
    // Whether check() would keep the session as it is (open, its channel
    // and session healthy).
    bool usable();
    // What check() does with a session it does not keep: the new open
    // begun (begin_open), logged.
    void reopen_begin();
    // Asks the server for its endpoints on this session, to remember the one
    // it uses for the next session (endpoint_cache.h), while the deadline
    // has not passed; then closes, politely until the deadline and the close
    // allowance, else by closing its socket.
    void close_learning();
    // The same close without the learning.
    void close();
    // close_learning in two parts, so that several sessions close at the
    // same time: the learning begun on an open session while its deadline
    // allows (false when none was), then, once it has been stepped and ended,
    // the client handed over with the end of its close (the deadline and
    // the close allowance); the session is closed then.
    bool begin_learning(endpoint_learning &learning);
    client_to_close hand_over_close();

    // The end of what the session may wait for: the call's deadline, or the
    // server's timeout from now for a session without one.
    steady_time deadline() const;

    // One request on the session, answered (its service result says how)
    // or, past the deadline (the session's when none is given), not sent
    // (BadTimeout); not open: BadNotConnected.
    UA_ReadResponse read(UA_ReadRequest &request, request_deadline deadline = {});
    UA_BrowseResponse browse(UA_BrowseRequest &request, request_deadline deadline = {});
    UA_BrowseNextResponse browse_next(UA_BrowseNextRequest &request, request_deadline deadline = {});
    // A Read as read() sends it, on the session's deadline, without waiting:
    // its answer comes into response (which, like request, outlives job's
    // wait) while the wait returned is stepped; when it is done, job's
    // status tells whether it came. What read() would answer without
    // sending is in response at once, the wait done.
    stepped_client send_read(UA_ReadRequest &request, UA_ReadResponse &response,
                             request_in_flight &job);
    // A Browse and a Read sent together, before either is answered: one
    // round trip for both, each answered or failed as browse() and read() say.
    void browse_and_read(UA_BrowseRequest &browse_request, UA_BrowseResponse &browse_response,
                         UA_ReadRequest &read_request, UA_ReadResponse &read_response,
                         request_deadline deadline = {});

    // The stack's client while open (null otherwise), for what is asked of
    // the stack itself: its state, its connection's attributes. Still owned here.
    UA_Client *stack_client() const { return client_; }
    // What the stack said only in its log about an answer it dropped (one
    // larger than a connection takes), or the call's memory budget refused
    // for this session's answer: the cause of the failure that follows it;
    // empty when there was none. Taken: it is not given again.
    std::string take_stack_cause();

private:
    template <typename Response>
    Response ask(void *request, UA_RequestHeader &header, const UA_DataType &request_type,
                 const UA_DataType &response_type, request_deadline deadline);
    void close_until(steady_time end);
    // The deadline of a request, its hint set; false (why, in status) when it
    // cannot go: not open, or no time left.
    bool may_send(UA_RequestHeader &header, request_deadline deadline, steady_time &until,
                  UA_StatusCode &status) const;
    // The open begun, its connect stepped alone, and ended.
    outcome end_open_alone();

    struct opening;

    const server &server_;
    std::optional<steady_time> deadline_;
    first_cause stack_causes_;
    UA_Logger logger_;  // the clients', noting into stack_causes_
    UA_Client *client_ = nullptr;
    std::unique_ptr<opening> opening_;  // while an open is under way
    std::optional<steady_time> close_end_;  // from the learning before the close
};
