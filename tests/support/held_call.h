// One call of the plug-in through a daemon that serves one call at a time,
// then the next caller, both timed from the call's start: when the call was
// answered and how long it held the daemon, for the suites that bound both
// by the call's timeout.
#pragma once

#include "support/daemons.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace e2e {

// The timeout these suites give a server, and what a call costs beyond its
// waits (margin): two processes of the ubus command, a session to a server
// on loopback. Under qemu-user every start of a program translates it anew,
// which costs a few times as much: the timeout grows with the margin there,
// so that a wait of the timeout still stands out from the costs.
#ifdef RUN_UNDER_EMULATOR
inline constexpr int timeout_ms = 3000;
inline constexpr std::chrono::milliseconds margin{1500};
#else
inline constexpr int timeout_ms = 1000;
inline constexpr std::chrono::milliseconds margin{500};
#endif
// What a session is given to close politely after its deadline.
inline constexpr std::chrono::milliseconds close_allowance{250};

struct timed_call {
    ubus_result r;
    std::chrono::milliseconds answered{};
    std::chrono::milliseconds held{};  // until the daemon served the next caller
};

// `ubus call opcua_client.rpc METHOD REQUEST` on the daemons of host h, then
// the next caller: rpcd's own session object, or rpc-host's one object with
// a request that it refuses at once.
timed_call call_then_next(const daemons &d, daemons::host h, const std::string &method,
                          const nlohmann::json &request);

}  // namespace e2e
