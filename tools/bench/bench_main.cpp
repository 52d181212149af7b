// opcua-bench: every session method of the plug-in, called through the real
// daemons on fast and slow links, beside the floor of each, with the daemon's
// memory and the plug-in's size. See the README's performance section.
#include "bench_daemons.h"
#include "bench_options.h"
#include "bus_client.h"
#include "child_process.h"
#include "loaded_plugin.h"
#include "measure.h"
#include "report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int server_count = 3;

// Starts the demo server on a free loopback port; its port, or 0.
uint16_t start_server(std::unique_ptr<child_process> &server, const std::string &program)
{
    server = std::make_unique<child_process>(std::vector<std::string>{program, "--port", "0"},
                                             child_options{.error = child_output::null});
    const std::string prefix = "listening on ";
    std::string line;
    while (server->read_line(line, std::chrono::seconds(10)))
        if (line.rfind(prefix, 0) == 0)
            return static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    return 0;
}

int64_t file_size(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Stripped into a file of its own, never into a folder of the user's.
int64_t stripped_size(const std::string &plugin)
{
    char copy[] = "/tmp/opcua_client.stripped.XXXXXX";
    int fd = mkstemp(copy);
    if (fd < 0)
        return -1;
    close(fd);
    std::string out;
    int64_t size = run_to_end({"strip", "-o", copy, plugin}, out) == 0 ? file_size(copy) : -1;
    unlink(copy);
    return size;
}

// The servers behind relays of one delay: a link.
struct relayed_link {
    std::vector<std::unique_ptr<relay_thread>> relays;
    bench_link link;
    relayed_link(const std::string &name, const std::vector<uint16_t> &ports,
                 std::chrono::microseconds delay)
    {
        link.name = name;
        for (uint16_t port : ports) {
            relays.push_back(std::make_unique<relay_thread>(port, delay));
            link.urls.push_back("opc.tcp://127.0.0.1:" + std::to_string(relays.back()->port()));
            link.relays.push_back(relays.back().get());
        }
    }
};

std::vector<memory_figures> first_call_memory(bench_daemons &daemons, bus_client &bus,
                                              const bench_link &link, bool &peak_reset)
{
    std::vector<memory_figures> out;
    peak_reset = true;
    for (const auto &c : standard_cases()) {
        memory_figures m{c};
        if (daemons.restart_host()) {
            m.idle_kib = memory_of(daemons.host_pid()).rss_kib;
            peak_reset = reset_peak_of(daemons.host_pid()) && peak_reset;
            if (plugin_call_ok(bus, c, link.urls))
                m.first_peak_kib = memory_of(daemons.host_pid()).peak_kib;
        }
        out.push_back(m);
    }
    return out;
}

// A call that the plug-in refuses before it connects anywhere (no url):
// what the bus and the host cost a call, to its reply; the median of 21.
double bus_round_trip_ms(bus_client &bus)
{
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        bus_reply r = bus.call("opcua_client.rpc", "test_server", "{}", std::chrono::seconds(5));
        if (r.answered)
            ms.push_back(std::chrono::duration<double, std::milli>(r.at - r.sent).count());
    }
    if (ms.empty())
        return -1;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

mixed_figures mixed_call_memory(bench_daemons &daemons, bus_client &bus, const bench_link &link,
                                int calls)
{
    mixed_figures m;
    if (!daemons.restart_host())
        return m;
    m.idle_kib = memory_of(daemons.host_pid()).rss_kib;
    auto cases = standard_cases();
    for (int i = 0; i < calls; ++i) {
        m.failed += plugin_call_ok(bus, cases[static_cast<size_t>(i) % cases.size()], link.urls) ? 0 : 1;
        // Once every case has been called: what the first calls mapped and
        // the caches hold, the base of any growth after.
        if (i + 1 == static_cast<int>(cases.size()))
            m.warm_kib = memory_of(daemons.host_pid()).rss_kib;
    }
    m.calls = calls;
    process_memory after = memory_of(daemons.host_pid());
    m.after_kib = after.rss_kib;
    m.peak_kib = after.peak_kib;
    return m;
}

int run_benchmark(const bench_options &o, const std::string &plugin)
{
    std::vector<std::unique_ptr<child_process>> servers(server_count);
    std::vector<uint16_t> ports;
    for (auto &s : servers)
        if (uint16_t port = start_server(s, o.server_bin))
            ports.push_back(port);
        else
            throw std::runtime_error("the demo server did not start: " + o.server_bin);
    bench_daemons daemons(o.host);
    bus_client bus(daemons.socket());
    if (!bus.ok() || !daemons.restart_host())
        throw std::runtime_error("ubusd or rpc-host serve did not start: " + o.host);
    char slow_name[32];
    std::snprintf(slow_name, sizeof slow_name, "rtt %.0fms", o.rtt_ms);
    relayed_link fast("loopback", ports, std::chrono::microseconds(0));
    relayed_link slow(slow_name, ports,
                      std::chrono::microseconds(static_cast<long long>(o.rtt_ms * 500)));
    known_endpoints known;
    case_runner runner(daemons, bus, known, {o.rounds, o.later});
    std::vector<case_result> rows;
    for (const bench_link *link : {&fast.link, &slow.link})
        for (const auto &c : standard_cases()) {
            if (c.label.find(o.only) == std::string::npos)
                continue;
            std::fprintf(stderr, "opcua-bench: %s on %s\n", c.label.c_str(), link->name.c_str());
            rows.push_back(runner.run(c, *link));
        }
    double bus_ms = bus_round_trip_ms(bus);
    print_machine(this_machine(), o.rounds, o.later, o.rtt_ms);
    print_cases(rows, bus_ms);
    if (o.memory) {
        std::fprintf(stderr, "opcua-bench: memory\n");
        bool peak_reset = false;
        auto firsts = first_call_memory(daemons, bus, fast.link, peak_reset);
        print_memory(firsts, peak_reset, mixed_call_memory(daemons, bus, fast.link, o.mixed_calls));
    }
    print_size(stripped_size(plugin), file_size(plugin));
    // The figures are not judged; an answer that is not the floor's is a fault.
    auto differs = std::count_if(rows.begin(), rows.end(), [](const case_result &r) {
        return !r.same_answer;
    });
    if (differs > 0)
        std::fprintf(stderr, "opcua-bench: %ld cases did not answer as their floor\n",
                     static_cast<long>(differs));
    return differs > 0 ? 1 : 0;
}

std::string beside_program(const char *name)
{
    std::string dir = program_dir();
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

} // namespace

int main(int argc, char **argv)
{
    std::string error;
    auto options = parse_bench_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "opcua-bench: %s\n%s", error.c_str(), bench_usage);
        return 2;
    }
    if (options->host.empty())
        options->host = beside_program("rpc-host");
    if (options->server_bin.empty())
        options->server_bin = beside_program("opcua-demo-server");
    try {
        return run_benchmark(*options, default_plugin_path());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "opcua-bench: %s\n", e.what());
    }
    return 1;
}
