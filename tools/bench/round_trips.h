// Round trips of a call as a caller waits for them: the longest chain of
// flights (relay.h) that each began after the one before had its answer,
// among those answered before the call's own answer, those that come after
// an answer (relay_flight) left out: on a fast link their answers may come
// before the caller has its own. Flights that overlap,
// on one connection or on several at once, cost one round trip together.
#pragma once

#include "relay.h"

#include <chrono>
#include <vector>

int round_trips_until(std::vector<relay_flight> flights,
                      std::chrono::steady_clock::time_point answered);
