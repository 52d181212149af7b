/*
 * Measures memory in two halves joined by one line of text. measure_peak and measure_growth start
 * a child process and parse its output; run_peak_probe and run_growth_probe work in that child,
 * call the plug-in and print the figures. The printf format of one half and the prefix and sscanf
 * format of the other must change together.
 */
#include "probes.h"

#include "child_process.h"
#include "memory.h"
#include "plugin_host.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Twenty calls over the mix of four run each method five times before the base figure is taken.
constexpr int growth_warm_up = 20;

// The mix of the growth run: every method, a group of ten values.
std::vector<bench_case> growth_mix()
{
    return {{"test_server", 0}, {"test_server_node", 1}, {"test_value", 1},
            {"test_value_group", 10}};
}

bool call_ok(plugin_host &host, const bench_case &c, request_message &msg)
{
    plugin_reply reply;
    return host.call(c.method, msg.head(), reply) == 0 && reply.sent && reply.error == 0;
}

std::vector<std::string> probe_args(const std::string &self, const probe_target &t)
{
    return {self, "--plugin", t.plugin, "--server", t.url};
}

// The probe's one line of output, after the prefix.
bool probe_line(const std::vector<std::string> &argv, const std::string &prefix, std::string &line)
{
    std::string out;
    if (run_to_end(argv, out) != 0)
        return false;
    // Output ahead of the prefix is passed over.
    auto at = out.find(prefix);
    if (at == std::string::npos)
        return false;
    line = out.substr(at + prefix.size());
    return true;
}

} // namespace

int run_peak_probe(const probe_target &t, const bench_case &c)
{
    plugin_host host(t.plugin);
    request_message msg(request_json(c, t.url));
    if (!host.ok() || !msg.ok())
        return 1;
    peak_figures f;
    // Taken after the request is built, so the message counts as idle memory and not as part of
    // the call.
    f.idle_kib = memory_now().rss_kib;
    f.peak_reset = reset_memory_peak();
    bool ok = call_ok(host, c, msg);
    // Read before the next calls, because the peak never falls by itself and would take them in.
    f.first_peak_kib = memory_now().peak_kib;
    for (int i = 0; i < 3; ++i)
        ok = call_ok(host, c, msg) && ok;
    f.later_base_kib = memory_now().rss_kib;
    // The reset stands before the &&, so it is done even if the first one failed; the flag ends
    // true only when both worked.
    f.peak_reset = reset_memory_peak() && f.peak_reset;
    ok = call_ok(host, c, msg) && ok;
    f.later_peak_kib = memory_now().peak_kib;
    std::printf("peak ok=%d idle=%lld first=%lld base=%lld later=%lld reset=%d\n", ok ? 1 : 0,
                (long long)f.idle_kib, (long long)f.first_peak_kib, (long long)f.later_base_kib,
                (long long)f.later_peak_kib, f.peak_reset ? 1 : 0);
    // Failed calls still exit with 0 and are told by ok=0 in the line, since the parent drops the
    // output of a child that exits otherwise.
    return 0;
}

int run_growth_probe(const probe_target &t, int calls)
{
    plugin_host host(t.plugin);
    if (!host.ok())
        return 1;
    auto mix = growth_mix();
    // All messages are built before the warm figure and reused, so building them does not show up
    // as growth.
    std::vector<std::unique_ptr<request_message>> msgs;
    for (const auto &c : mix)
        msgs.push_back(std::make_unique<request_message>(request_json(c, t.url)));
    int failed = 0;
    auto call = [&](int i) {
        // Call 0 takes the first case, call 5 the second (5 % 4 = 1).
        size_t k = static_cast<size_t>(i) % mix.size();
        failed += call_ok(host, mix[k], *msgs[k]) ? 0 : 1;
    };
    for (int i = 0; i < growth_warm_up; ++i)
        call(i);
    int64_t warm = memory_now().rss_kib;
    // Failures during the warm-up are not reported.
    failed = 0;
    for (int i = 0; i < calls; ++i)
        call(i);
    std::printf("growth calls=%d failed=%d warm=%lld after=%lld\n", calls, failed,
                (long long)warm, (long long)memory_now().rss_kib);
    return 0;
}

peak_figures measure_peak(const std::string &self, const probe_target &t, const bench_case &c)
{
    auto argv = probe_args(self, t);
    argv.insert(argv.end(), {"--probe-peak", c.method, std::to_string(c.values)});
    peak_figures f;
    std::string line;
    int ok = 0, reset = 0;
    long long idle, first, base, later;
    // All six values must be read; otherwise the unset locals stay unused and the result keeps ok
    // false.
    if (probe_line(argv, "peak ", line) &&
        std::sscanf(line.c_str(), "ok=%d idle=%lld first=%lld base=%lld later=%lld reset=%d", &ok,
                    &idle, &first, &base, &later, &reset) == 6) {
        f = {ok == 1, idle, first, base, later, reset == 1};
    }
    return f;
}

growth_figures measure_growth(const std::string &self, const probe_target &t, int calls)
{
    auto argv = probe_args(self, t);
    argv.insert(argv.end(), {"--probe-growth", std::to_string(calls)});
    growth_figures g;
    std::string line;
    long long warm, after;
    // calls and failed are written straight into the result, so a line that breaks off early can
    // change them while ok stays false.
    if (probe_line(argv, "growth ", line) &&
        std::sscanf(line.c_str(), "calls=%d failed=%d warm=%lld after=%lld", &g.calls, &g.failed,
                    &warm, &after) == 4) {
        g.ok = true;
        g.warm_kib = warm;
        g.after_kib = after;
    }
    return g;
}
