#include "report.h"

#include <open62541/config.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace {

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

std::string requests_text(const case_result &r)
{
    if (r.plugin_requests < 0)
        return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g / %g", r.plugin_requests, r.floor_requests);
    return buf;
}

// The time past a bare session's set-up and close, in round trips.
std::string beyond_setup(const case_result &r, double setup_ms, double rtt_ms)
{
    if (setup_ms <= 0 || rtt_ms <= 0)
        return "";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%+.1f / %+.1f", (r.plugin_ms - setup_ms) / rtt_ms,
                  (r.floor_ms - setup_ms) / rtt_ms);
    return buf;
}

std::string answer_text(const case_result &r)
{
    if (!r.floor_ok)
        return "floor failed";
    if (!r.plugin_ok)
        return "plug-in failed";
    return r.same_answer ? "same" : "differs";
}

double kib_to_mib(int64_t kib)
{
    return static_cast<double>(kib) / 1024.0;
}

} // namespace

machine_facts this_machine()
{
    machine_facts m;
    m.cpus = sysconf(_SC_NPROCESSORS_ONLN);
    m.cpu_model = cpu_model();
    utsname u{};
    if (uname(&u) == 0)
        m.kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    m.stack_version = UA_OPEN62541_VERSION;
    return m;
}

void print_machine(const machine_facts &m, int runs, double rtt_ms)
{
    std::printf("machine: %ld CPUs, %s; %s; open62541 %s\n", m.cpus, m.cpu_model.c_str(),
                m.kernel.c_str(), m.stack_version.c_str());
    std::printf("each case: median of %d calls; slow link: delay relay, %.0f ms round trip\n\n",
                runs, rtt_ms);
}

void print_cases(const std::vector<case_result> &rows, const std::string &slow_link, double rtt_ms)
{
    std::map<std::string, double> setup; // the floor of test_server per link
    for (const auto &r : rows)
        if (r.c.method == "test_server")
            setup[r.link] = r.floor_ms;
    std::printf("%-22s %-10s %11s %9s %7s %11s %15s  %s\n", "case", "link", "plug-in ms",
                "floor ms", "ratio", "requests", "past set-up RTT", "answer");
    for (const auto &r : rows) {
        double ratio = r.floor_ms > 0 ? r.plugin_ms / r.floor_ms : 0;
        std::string past = r.link == slow_link ? beyond_setup(r, setup[r.link], rtt_ms) : "";
        std::printf("%-22s %-10s %11.1f %9.1f %6.2fx %11s %15s  %s\n", r.c.label().c_str(),
                    r.link.c_str(), r.plugin_ms, r.floor_ms, ratio, requests_text(r).c_str(),
                    past.c_str(), answer_text(r).c_str());
    }
    std::printf("\nrequests: OPC UA service requests sent (plug-in / floor), counted by the relay;\n"
                "past set-up: (time - floor of test_server) / round trip (plug-in / floor).\n\n");
}

void print_peaks(const std::vector<std::pair<bench_case, peak_figures>> &peaks)
{
    std::printf("%-22s %10s %17s %17s\n", "resident memory", "idle MiB", "first call +KiB",
                "later call +KiB");
    for (const auto &[c, f] : peaks) {
        if (!f.ok) {
            std::printf("%-22s %10s\n", c.label().c_str(), "probe failed");
            continue;
        }
        std::printf("%-22s %10.2f %17lld %17lld\n", c.label().c_str(), kib_to_mib(f.idle_kib),
                    (long long)(f.first_peak_kib - f.idle_kib),
                    (long long)(f.later_peak_kib - f.later_base_kib));
    }
    bool reset = !peaks.empty() && peaks.front().second.peak_reset;
    std::printf("idle: a fresh process after loading the plug-in and its init, before any call;\n"
                "+KiB: the call's peak above%s\n\n",
                reset ? " the resident size just before it"
                      : " idle (the peak could not be reset, so since start)");
}

void print_growth(const growth_figures &g)
{
    if (!g.ok) {
        std::printf("growth: probe failed\n\n");
        return;
    }
    std::printf("growth over %d calls (all four methods in turn, groups of 10): %+.2f MiB "
                "(%.2f MiB after warm-up, %.2f MiB after); %d calls failed\n\n",
                g.calls, kib_to_mib(g.after_kib - g.warm_kib), kib_to_mib(g.warm_kib),
                kib_to_mib(g.after_kib), g.failed);
}

void print_size(int64_t stripped, int64_t unstripped)
{
    if (stripped < 0)
        std::printf("plug-in size: strip failed (%lld bytes unstripped)\n", (long long)unstripped);
    else
        std::printf("plug-in size: %lld bytes stripped (%.0f KiB), %lld bytes as built\n",
                    (long long)stripped, static_cast<double>(stripped) / 1024.0,
                    (long long)unstripped);
}
