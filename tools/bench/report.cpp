/*
 * Gathers facts about the machine and prints the benchmark's results to standard output as
 * fixed-width tables with their legends. The measured figures arrive complete from the caller; the
 * code here only derives ratios, differences and units. Negative sizes stand for a value that
 * could not be obtained, which the per-case memory rows and the size line print as words.
 */
#include "report.h"

#include <open62541/config.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    // Stops at the first match, so the first processor listed speaks for all; where no line has
    // that name the result is "unknown".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            // Skips the colon and the space after it.
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

// The floor is tested first, so when both sides failed the row names the floor. The answers are
// compared only when both succeeded.
std::string answer_text(const case_result &r)
{
    if (!r.floor_ok)
        return "floor failed";
    if (!r.plugin_ok)
        return "plug-in failed";
    return r.same_answer ? "same" : "differs";
}

// plug-in ms, floor ms, ratio, round trips plug-in/floor.
void print_figures(const timed_figures &f)
{
    // A floor without a time gives ratio 0 instead of a division by zero; 12 ms over 8 ms prints
    // as 1.50x.
    double ratio = f.floor_ms > 0 ? f.plugin_ms / f.floor_ms : 0;
    char trips[32];
    // %g drops needless zeros, so whole counts print as 5/4 and a fractional one as 4.5/4.
    std::snprintf(trips, sizeof trips, "%g/%g", f.plugin_trips, f.floor_trips);
    std::printf(" %8.1f %8.1f %5.2fx %6s", f.plugin_ms, f.floor_ms, ratio, trips);
}

double mib(long long kib)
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
    // If uname() fails, the kernel text stays empty and the rest is still filled in.
    if (uname(&u) == 0)
        m.kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    m.stack_version = UA_OPEN62541_VERSION;
    return m;
}

void print_machine(const machine_facts &m, int rounds, int later, double rtt_ms)
{
    std::printf("machine: %ld CPUs, %s; %s; open62541 %s\n", m.cpus, m.cpu_model.c_str(),
                m.kernel.c_str(), m.stack_version.c_str());
    std::printf("each case: %d rounds of a first call and %d later calls, medians; "
                "slow link: delay relay, %.0f ms round trip\n\n",
                rounds, later, rtt_ms);
}

void print_cases(const std::vector<case_result> &rows, double bus_ms)
{
    std::printf("%-21s %-9s %33s   %33s  %s\n", "", "", "---------- first call ----------",
                "---------- later call ----------", "");
    // The column widths must agree with print_figures(): its five-wide ratio and the "x" together
    // fill the six columns of "ratio".
    std::printf("%-21s %-9s %8s %8s %6s %6s   %8s %8s %6s %6s  %s\n", "case", "link", "plug-in",
                "floor", "ratio", "RT", "plug-in", "floor", "ratio", "RT", "answer");
    for (const auto &r : rows) {
        std::printf("%-21s %-9s", r.c.label.c_str(), r.link.c_str());
        print_figures(r.first);
        std::printf("  ");
        print_figures(r.later);
        std::printf("  %s\n", answer_text(r).c_str());
    }
    std::printf("\nms: from the request to its answer (the plug-in's reply on the bus; the floor's\n"
                "last response decoded); RT: round trips before the answer, plug-in/floor,\n"
                "counted by the relays (requests sent together count once).\n"
                "The bus alone (a call the plug-in refuses before any connection, to its reply):\n"
                "%.2f ms.\n\n",
                bus_ms);
}

void print_memory(const std::vector<memory_figures> &firsts, bool peak_reset,
                  const mixed_figures &mixed)
{
    std::printf("%-21s %9s %16s\n", "daemon memory", "idle MiB", "first call +KiB");
    for (const auto &f : firsts) {
        // Either size still at -1 would make the difference meaningless, so the row says
        // "unknown". Otherwise an idle size of 5000 KiB and a peak of 5600 print as 4.88 MiB and
        // 600.
        if (f.idle_kib < 0 || f.first_peak_kib < 0)
            std::printf("%-21s %9s\n", f.c.label.c_str(), "unknown");
        else
            std::printf("%-21s %9.2f %16lld\n", f.c.label.c_str(), mib(f.idle_kib),
                        f.first_peak_kib - f.idle_kib);
    }
    std::printf("idle: rpc-host serve resident after its start; +KiB: its peak during the first\n"
                "call above%s\n",
                peak_reset ? " the size just before it" : " idle (the peak could not be reset)");
    std::printf("after %d mixed calls (every case in turn, %d failed): %.2f MiB resident, "
                "%+.2f MiB over idle, %+.2f MiB over the size once each case had been called; "
                "peak %.2f MiB\n\n",
                mixed.calls, mixed.failed, mib(mixed.after_kib),
                mib(mixed.after_kib - mixed.idle_kib), mib(mixed.after_kib - mixed.warm_kib),
                mib(mixed.peak_kib));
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
