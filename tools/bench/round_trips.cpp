/*
 * Counts round trips that had to follow one another before an answer, so overlapping flights count
 * once. Flights of 0-10, 2-12 and 11-20 ms give 2: the second began before the first was answered.
 */
#include "round_trips.h"

#include <algorithm>

int round_trips_until(std::vector<relay_flight> flights,
                      std::chrono::steady_clock::time_point answered)
{
    std::erase_if(flights,
                  [&](const relay_flight &f) { return f.after_answer || f.answered > answered; });
    // Taking the flight answered first each time gives the longest chain.
    std::sort(flights.begin(), flights.end(),
              [](const relay_flight &a, const relay_flight &b) { return a.answered < b.answered; });
    int chain = 0;
    std::chrono::steady_clock::time_point last_answer{};
    for (const auto &f : flights)
        if (chain == 0 || f.sent >= last_answer) {
            ++chain;
            last_answer = f.answered;
        }
    return chain;
}
