// opcua-bench: the plug-in's four methods on fast and slow links, beside the
// floor of each, with memory and size. See the README's performance section.
#include "bench_options.h"
#include "child_process.h"
#include "loaded_plugin.h"
#include "measure.h"
#include "probes.h"
#include "report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

// The plug-in reads its log level from UCI at init: an empty configuration
// folder gives the default level, as on a router without the option.
std::string quiet_configuration()
{
    if (const char *dir = std::getenv("UCI_CONFIG_DIR"))
        return dir;
    char dir[] = "/tmp/opcua-bench.XXXXXX";
    if (!mkdtemp(dir))
        return "";
    setenv("UCI_CONFIG_DIR", dir, 1);
    return dir;
}

uint16_t port_of_url(const std::string &url)
{
    auto colon = url.rfind(':');
    return colon == std::string::npos ? 0
                                      : static_cast<uint16_t>(std::atoi(url.c_str() + colon + 1));
}

// Starts the demo server on a free loopback port; its URL, or empty.
std::string start_server(std::unique_ptr<child_process> &server, const std::string &program)
{
    server = std::make_unique<child_process>(std::vector<std::string>{program, "--port", "0"},
                                             child_options{.error = child_output::null});
    const std::string prefix = "listening on ";
    std::string line;
    while (server->read_line(line, std::chrono::seconds(10)))
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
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

int run_probe(const bench_options &o)
{
    probe_target t{o.plugin, o.server_url};
    if (o.probe == "growth")
        return run_growth_probe(t, o.probe_count);
    return run_peak_probe(t, {o.probe_method, o.probe_count});
}

std::vector<case_result> run_cases(const bench_options &o, const std::string &url,
                                   const std::string &slow_name)
{
    plugin_host host(o.plugin);
    if (!host.ok())
        throw std::runtime_error("cannot load the plug-in: " + host.error());
    uint16_t port = port_of_url(url);
    relay_thread counter(port, std::chrono::microseconds(0));
    relay_thread slow(port, std::chrono::microseconds(static_cast<long long>(o.rtt_ms * 500)));
    auto local = [](uint16_t p) { return "opc.tcp://127.0.0.1:" + std::to_string(p); };
    std::vector<bench_link> links = {
        {"loopback", url, local(counter.port()), &counter, false},
        {slow_name, local(slow.port()), local(slow.port()), &slow, true}};
    case_runner runner(host, o.runs);
    std::vector<case_result> rows;
    for (const auto &link : links)
        for (const auto &c : standard_cases()) {
            std::fprintf(stderr, "opcua-bench: %s on %s\n", c.label().c_str(), link.name.c_str());
            rows.push_back(runner.run(c, link));
        }
    return rows;
}

void run_memory(const bench_options &o, const std::string &url)
{
    probe_target t{o.plugin, url};
    std::string self = "/proc/self/exe";
    std::vector<std::pair<bench_case, peak_figures>> peaks;
    for (const auto &c : standard_cases()) {
        std::fprintf(stderr, "opcua-bench: memory of %s\n", c.label().c_str());
        peaks.emplace_back(c, measure_peak(self, t, c));
    }
    print_peaks(peaks);
    std::fprintf(stderr, "opcua-bench: growth over %d calls\n", o.growth_calls);
    print_growth(measure_growth(self, t, o.growth_calls));
}

int run_benchmark(bench_options o)
{
    std::unique_ptr<child_process> server;
    if (o.server_url.empty())
        o.server_url = start_server(server, o.server_bin);
    if (o.server_url.empty())
        throw std::runtime_error("the demo server did not start: " + o.server_bin);
    char slow_name[32];
    std::snprintf(slow_name, sizeof slow_name, "rtt %.0fms", o.rtt_ms);
    auto rows = run_cases(o, o.server_url, slow_name);
    print_machine(this_machine(), o.runs, o.rtt_ms);
    print_cases(rows, slow_name, o.rtt_ms);
    if (o.memory)
        run_memory(o, o.server_url);
    print_size(stripped_size(o.plugin), file_size(o.plugin));
    return 0;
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
    if (options->plugin.empty())
        options->plugin = default_plugin_path();
    if (options->server_bin.empty()) {
        std::string dir = program_dir();
        options->server_bin = (dir.empty() ? std::string(".") : dir) + "/opcua-demo-server";
    }
    bool own_configuration = std::getenv("UCI_CONFIG_DIR") == nullptr;
    std::string configuration = quiet_configuration();
    int rc = 1;
    try {
        rc = options->probe.empty() ? run_benchmark(*options) : run_probe(*options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "opcua-bench: %s\n", e.what());
    }
    if (own_configuration && !configuration.empty())
        rmdir(configuration.c_str());
    return rc;
}
