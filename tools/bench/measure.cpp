/*
 * Times each case on both sides and compares the answers. case_runner::run learns the endpoints,
 * then in each round restarts the host and makes a first pair of calls and the later pairs, the
 * plug-in before the floor. Each call yields a sample of time and round trips, the samples go into
 * lists, and their medians become the result. Both sides cross the same relays, so a call's
 * flights must have settled before the next call starts.
 */
#include "measure.h"

#include "round_trips.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace {

using steady = std::chrono::steady_clock;
constexpr auto call_timeout = std::chrono::seconds(30);
const std::string object = "opcua_client.rpc";

double median(std::vector<double> v)
{
    // With shape_.later at 0 the lists of later calls are empty, and their figures come out as 0.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The middle, or the upper of the two middles: {4, 1, 3, 2} sorts to 1, 2, 3, 4, m is 2 and
    // the result is (2 + 3) / 2 = 2.5.
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double ms_between(steady::time_point a, steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The round trips of a call that started at t0 and was answered at `answered`,
// once the relays have seen every connection of it closed, so that none of
// its flights is still open and none spills into the next call.
int trips_of(const bench_link &link, steady::time_point t0, steady::time_point answered)
{
    // The flights of all relays go into one list, so that a group on several servers is judged as
    // one call.
    std::vector<relay_flight> flights;
    for (relay_thread *r : link.relays) {
        r->settled_stats();
        auto f = r->flights_since(t0);
        flights.insert(flights.end(), f.begin(), f.end());
    }
    return round_trips_until(flights, answered);
}

struct figures_of_round {
    std::vector<double> ms, trips;
    void add(double m, int t)
    {
        ms.push_back(m);
        trips.push_back(t);
    }
};

} // namespace

bool same_answer(const bench_case &c, const std::string &reply_json, const floor_result &floor)
{
    // Text that is not JSON gives a discarded value here instead of an exception, and is_object
    // then rejects it. A reply without "error" reads as -1 and fails too.
    auto reply = nlohmann::json::parse(reply_json, nullptr, false);
    if (!floor.ok || !reply.is_object() || reply.value("error", -1) != 0)
        return false;
    // Lists are compared by their length only, not by what they hold.
    if (c.method == "list_endpoints")
        return reply.contains("endpoints") && reply["endpoints"].size() == size_t(floor.items);
    if (c.method == "browse_node")
        return reply.contains("nodes") && reply["nodes"].size() == size_t(floor.items);
    // For one value the floor's "[21.5]" has six characters, and the four between the brackets,
    // "21.5", must equal the result.
    std::string result = reply.value("result", "");
    if (c.method == "test_server")
        return result == "OK";
    if (c.method == "test_value_group")
        return result == floor.text;
    // One value alone: the floor's text without its brackets.
    return floor.text.size() >= 2 && result == floor.text.substr(1, floor.text.size() - 2);
}

bool plugin_call_ok(bus_client &bus, const bench_case &c, const std::vector<std::string> &urls)
{
    bus_reply r = bus.call(object, c.method, request_json(c, urls), call_timeout);
    auto reply = nlohmann::json::parse(r.json, nullptr, false);
    return r.status == 0 && reply.is_object() && reply.value("error", -1) == 0;
}

case_runner::sample case_runner::plugin_call(const bench_case &c, const bench_link &link,
                                             std::string &reply)
{
    bus_reply r = bus_.call(object, c.method, request_json(c, link.urls), call_timeout);
    sample s;
    auto parsed = nlohmann::json::parse(r.json, nullptr, false);
    s.ok = r.status == 0 && r.answered && parsed.is_object() && parsed.value("error", -1) == 0;
    // A failed call keeps 0 for time and trips and leaves the caller's reply as it was. run still
    // adds those zeros to its lists, so the medians count only together with plugin_ok.
    if (!s.ok)
        return s;
    // The bus client's own times are used, so parsing the reply above is not measured.
    s.ms = ms_between(r.sent, r.at);
    s.trips = trips_of(link, r.sent, r.at);
    reply = r.json;
    return s;
}

case_runner::sample case_runner::floor_call_on(const bench_case &c, const bench_link &link,
                                               bool first, floor_result &result)
{
    floor_request request = floor_of(c, link.urls, first);
    // The request is built before the clock starts, and the end is the time noted in the result,
    // not the return of floor_call, which closes the session first.
    auto t0 = steady::now();
    result = floor_call(request, known_);
    sample s;
    s.ok = result.ok;
    s.ms = ms_between(t0, result.answered);
    s.trips = trips_of(link, t0, result.answered);
    return s;
}

case_result case_runner::run(const bench_case &c, const bench_link &link)
{
    case_result out;
    out.c = c;
    out.link = link.name;
    out.plugin_ok = out.floor_ok = true;
    // learn stands before the &&, so every URL is learnt even after one has failed.
    for (const auto &url : link.urls)
        out.floor_ok = known_.learn(url) && out.floor_ok;
    figures_of_round plugin_first, plugin_later, floor_first, floor_later;
    std::string reply;
    floor_result floor;
    for (int round = 0; round < shape_.rounds; ++round) {
        // A daemon that has not met the server yet.
        out.plugin_ok = daemons_.restart_host() && out.plugin_ok;
        sample p = plugin_call(c, link, reply), f = floor_call_on(c, link, true, floor);
        plugin_first.add(p.ms, p.trips);
        floor_first.add(f.ms, f.trips);
        out.plugin_ok = out.plugin_ok && p.ok;
        out.floor_ok = out.floor_ok && f.ok;
        // Later calls alternate, so that a drift of the machine weighs on both.
        for (int i = 0; i < shape_.later; ++i) {
            p = plugin_call(c, link, reply);
            f = floor_call_on(c, link, false, floor);
            plugin_later.add(p.ms, p.trips);
            floor_later.add(f.ms, f.trips);
            out.plugin_ok = out.plugin_ok && p.ok;
            out.floor_ok = out.floor_ok && f.ok;
        }
    }
    out.first = {median(plugin_first.ms), median(floor_first.ms), median(plugin_first.trips),
                 median(floor_first.trips)};
    out.later = {median(plugin_later.ms), median(floor_later.ms), median(plugin_later.trips),
                 median(floor_later.trips)};
    // Only the last reply and the last floor result are compared. plugin_ok comes first because a
    // failed call may have left an older reply in place.
    out.same_answer = out.plugin_ok && same_answer(c, reply, floor);
    return out;
}
