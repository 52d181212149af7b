/*
 * Sets up a scratch folder with a configuration and a ubusd on a socket inside it, then runs the
 * host against that socket on request. The constructor reports failure only through an empty
 * socket_, which restart_host() checks first. The free functions work on a process through its
 * /proc entries.
 */
#include "bench_daemons.h"

#include "bus_client.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The package that the host reads at init: the default log level, and an
// identity folder of the run's own (a None session needs none).
bool write_configuration(const std::string &dir)
{
    std::filesystem::create_directories(dir + "/uci");
    std::ofstream f(dir + "/uci/opcua_client");
    f << "config main 'main'\n\toption debug '1'\n\toption identity_dir '" << dir << "/id'\n";
    return static_cast<bool>(f);
}

} // namespace

bench_daemons::bench_daemons(const std::string &host) : host_program_(host)
{
    std::string templ = (std::filesystem::temp_directory_path() / "opcua-bench-XXXXXX").string();
    if (!mkdtemp(templ.data()) || !write_configuration(templ))
        return;
    dir_ = templ;
    std::string socket = dir_ + "/ubus.sock";
    ubusd_ = std::make_unique<child_process>(
        std::vector<std::string>{PLATFORM_PREFIX "/sbin/ubusd", "-s", socket},
        child_options{.error = child_output::null});
    // At most 500 tries with 10 ms pauses, so about 5 s of sleeping; a ubusd that exits ends the
    // wait early.
    for (int i = 0; i < 500 && ubusd_->running(); ++i) {
        if (bus_client(socket).ok()) {
            socket_ = socket;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bench_daemons::~bench_daemons()
{
    // The host goes before the bus it is connected to, and both before the folder holding their
    // socket and configuration.
    host_.reset();
    ubusd_.reset();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool bench_daemons::restart_host()
{
    // Assigning over host_ would start the new process before the old one ended, and the wait
    // below could then find the old one's object.
    host_.reset();
    if (socket_.empty())
        return false;
    host_ = std::make_unique<child_process>(
        std::vector<std::string>{host_program_, "-c", dir_ + "/uci", "-s", socket_, "serve"},
        child_options{.error = child_output::null});
    return bus_client(socket_).wait_for("opcua_client.rpc", std::chrono::seconds(5));
}

process_memory memory_of(pid_t pid)
{
    process_memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        long long kib = 0;
        // A blank in the format matches any run of tabs and spaces, so "VmRSS:\t  1234 kB" yields
        // 1234.
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kib) == 1)
            m.rss_kib = kib;
        else if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &kib) == 1)
            m.peak_kib = kib;
    }
    return m;
}

bool reset_peak_of(pid_t pid)
{
    std::ofstream f("/proc/" + std::to_string(pid) + "/clear_refs");
    f << "5";
    // Unflushed, the byte would reach the kernel only at destruction, too late for a refusal to
    // show in the result.
    f.flush();
    return static_cast<bool>(f);
}
