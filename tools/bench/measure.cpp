#include "measure.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr unsigned floor_timeout_ms = 10000;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double timed_ms(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
        .count();
}

std::vector<std::string> node_ids(const bench_case &c)
{
    std::vector<std::string> ids;
    for (int i = 0; i < c.values; ++i)
        ids.push_back(bench_node_id(i));
    return ids;
}

// Requests that a call sent through the relay, once its connections closed.
double requests_of(relay_thread *counter, const std::function<void()> &call)
{
    if (!counter) {
        call();
        return -1;
    }
    uint64_t before = counter->settled_stats().requests;
    call();
    return static_cast<double>(counter->settled_stats().requests - before);
}

} // namespace

bool same_answer(const bench_case &c, const std::string &plugin_text, const floor_result &floor)
{
    if (!floor.ok)
        return false;
    if (c.method == "test_server")
        return plugin_text == "OK";
    if (c.method == "test_value_group")
        return plugin_text == floor.text;
    // One value alone: the floor's text without its brackets.
    return floor.text.size() >= 2 && plugin_text == floor.text.substr(1, floor.text.size() - 2);
}

bool case_runner::call_plugin(const bench_case &c, const std::string &url, std::string &result)
{
    request_message msg(request_json(c, url));
    plugin_reply reply;
    if (!msg.ok() || plugin_.call(c.method, msg.head(), reply) != 0 || !reply.sent)
        return false;
    result = reply.result;
    return reply.error == 0;
}

floor_result case_runner::call_floor(const bench_case &c, const std::string &url)
{
    return floor_session(url, node_ids(c), floor_timeout_ms);
}

void case_runner::count_only(const bench_case &c, const bench_link &link, case_result &r)
{
    std::string ignored;
    r.plugin_requests =
        requests_of(link.counter, [&] { call_plugin(c, link.counting_url, ignored); });
    r.floor_requests = requests_of(link.counter, [&] { call_floor(c, link.counting_url); });
}

case_result case_runner::run(const bench_case &c, const bench_link &link)
{
    case_result r;
    r.c = c;
    r.link = link.name;
    // The request is built before the clock starts, as the host has it ready
    // when it calls the handler; the floor has nothing to build.
    request_message msg(request_json(c, link.url));
    std::string text;
    floor_result floor = call_floor(c, link.url); // warm-up
    call_plugin(c, link.url, text);
    std::vector<double> plugin_ms, floor_ms, plugin_req, floor_req;
    relay_thread *counter = link.counted_while_timed ? link.counter : nullptr;
    r.plugin_ok = r.floor_ok = true;
    for (int i = 0; i < runs_; ++i) {
        plugin_reply reply;
        plugin_req.push_back(requests_of(counter, [&] {
            plugin_ms.push_back(timed_ms([&] { plugin_.call(c.method, msg.head(), reply); }));
        }));
        r.plugin_ok = r.plugin_ok && reply.sent && reply.error == 0;
        text = reply.result;
        floor_req.push_back(requests_of(counter, [&] {
            floor_ms.push_back(timed_ms([&] { floor = call_floor(c, link.url); }));
        }));
        r.floor_ok = r.floor_ok && floor.ok;
    }
    r.plugin_ms = median(plugin_ms);
    r.floor_ms = median(floor_ms);
    r.same_answer = r.plugin_ok && same_answer(c, text, floor);
    if (counter) {
        r.plugin_requests = median(plugin_req);
        r.floor_requests = median(floor_req);
    } else {
        count_only(c, link, r);
    }
    return r;
}
