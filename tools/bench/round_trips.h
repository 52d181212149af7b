// Round trips of a call as a caller waits for them: the longest chain of
// flights (relay.h) that each began after the one before had its answer,
// among those answered before the call's own answer, the closing ones left
// out (on a fast link the close's answer may come before the caller's). Flights that overlap,
// on one connection or on several at once, cost one round trip together.
#pragma once

#include "relay.h"

#include <chrono>
#include <vector>

int round_trips_until(std::vector<relay_flight> flights,
                      std::chrono::steady_clock::time_point answered);
