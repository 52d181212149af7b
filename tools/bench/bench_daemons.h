// The daemons a benchmark calls through: a private ubusd of the platform and
// the plug-in's host, rpc-host serve, published on it. The host can be
// started afresh (a daemon that knows nothing of any server) and its memory
// read from the kernel.
#pragma once

#include "child_process.h"

#include <memory>
#include <string>

class bench_daemons {
public:
    // host: the rpc-host program, which loads the plug-in beside it.
    explicit bench_daemons(const std::string &host);
    ~bench_daemons();
    bench_daemons(const bench_daemons &) = delete;
    bench_daemons &operator=(const bench_daemons &) = delete;

    const std::string &socket() const { return socket_; }
    // Stops the host, if any, and starts it again; false when it did not publish.
    bool restart_host();
    pid_t host_pid() const { return host_ ? host_->pid() : -1; }

private:
    std::string host_program_, dir_, socket_;
    std::unique_ptr<child_process> ubusd_, host_;
};

// Resident and peak resident size of a process, KiB; -1 when unknown.
struct process_memory {
    long long rss_kib = -1, peak_kib = -1;
};
process_memory memory_of(pid_t pid);
// Starts a new peak from the current size; false where the kernel refuses.
bool reset_peak_of(pid_t pid);
