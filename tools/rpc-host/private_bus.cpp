#include "private_bus.h"

#include "child_process.h"

#include <cxx/libubus.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t spawn(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The child goes with us,
        // even when we are killed: no private ubusd outlives its host.
        die_with_parent(parent, SIGTERM);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}

namespace {

// ubusd takes a moment to listen; up to 5 s, looked at every 10 ms.
bool wait_until_listening(const std::string &socket, pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        if (ubus_context *ctx = ubus_connect(socket.c_str())) {
            ubus_free(ctx);
            return true;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        usleep(10 * 1000);
    }
    return false;
}

} // namespace

private_bus::private_bus()
{
    std::string templ = (std::filesystem::temp_directory_path() / "rpc-host-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        return;
    dir_ = templ;
    std::string socket = dir_ + "/ubus.sock";
    pid_ = spawn(PLATFORM_PREFIX "/sbin/ubusd", {"-s", socket});
    if (pid_ > 0 && wait_until_listening(socket, pid_))
        socket_ = socket;
}

private_bus::~private_bus()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}
