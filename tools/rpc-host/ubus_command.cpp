#include "commands.h"
#include "private_bus.h"

#include <cxx/uloop.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>

namespace {

struct command_end {
    uloop_process process{};
    int exit_status = 1;
};

void on_exit(uloop_process *p, int status)
{
    auto *end = reinterpret_cast<command_end *>(p);
    end->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    uloop_end();
}

// Runs ubus with args until it ends; its exit status.
int run_ubus(const std::string &socket, const std::vector<std::string> &args)
{
    // ubus waits 30 s by default; a test may take the servers' timeouts
    // many times over.
    std::vector<std::string> ubus_args{"-s", socket, "-t", "600"};
    ubus_args.insert(ubus_args.end(), args.begin(), args.end());
    command_end end;
    end.process.cb = on_exit;
    end.process.pid = spawn(PLATFORM_PREFIX "/bin/ubus", ubus_args);
    if (end.process.pid <= 0) {
        fprintf(stderr, "Failed to run ubus\n");
        return 1;
    }
    uloop_process_add(&end.process);
    uloop_run();
    if (!end.process.pending)
        return end.exit_status;
    // A signal ended the loop first: the command goes with us.
    uloop_process_delete(&end.process);
    kill(end.process.pid, SIGTERM);
    waitpid(end.process.pid, nullptr, 0);
    return 1;
}

} // namespace

int run_ubus_command(const loaded_plugin &plugin, const std::vector<std::string> &args)
{
    private_bus bus;
    if (bus.socket().empty()) {
        fprintf(stderr, "Failed to start ubusd\n");
        return 1;
    }
    published_object published(bus.socket(), plugin);
    return published.ok() ? run_ubus(bus.socket(), args) : 1;
}
