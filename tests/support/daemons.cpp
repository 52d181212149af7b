#include "support/daemons.h"

#include "support/e2e.h"
#include "support/http_client.h"
#include "support/loopback.h"
#include "support/process.h"
#include "child_process.h"
#include "support/temp_dir.h"
#include "unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string object_name = "opcua_client.rpc";
const std::string ubus_program = PLATFORM_PREFIX "/bin/ubus";
const std::string plugin_folder = PLATFORM_PREFIX "/lib/rpcd";
const std::string acl_folder = PLATFORM_PREFIX "/share/rpcd/acl.d";
const std::string rpcd_script_folder = PLATFORM_PREFIX "/share/rpcd/ucode";
const std::string luci_share = PLATFORM_PREFIX "/share/luci";

// Valgrind writes its report after the signal, which takes a while.
constexpr auto stop_patience = 30s;
constexpr auto listen_limit = 10s;
constexpr auto publish_limit = 60s;

// ---- /dev/log ------------------------------------------------------------

// A datagram socket that takes the records of syslog(). A thread drains it
// at once: the kernel queues only a few datagrams, and a sender whose record
// finds the queue full blocks inside its handler.
class syslog_sink {
public:
    explicit syslog_sink(const std::string &path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        socket_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        int ends[2];
        if (!socket_ || bind(socket_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make the syslog socket " + path);
        stop_read_.reset(ends[0]);
        stop_write_.reset(ends[1]);
        thread_ = std::thread([this] { drain(); });
    }
    ~syslog_sink()
    {
        stop_write_.reset();  // the thread sees the pipe close
        thread_.join();
    }
    syslog_sink(const syslog_sink &) = delete;
    syslog_sink &operator=(const syslog_sink &) = delete;

    // Everything sent so far: a record that syslog() has sent is queued
    // here even when the thread has not taken it yet.
    std::vector<std::string> records() const
    {
        std::lock_guard lock(mutex_);
        take_queued();
        return records_;
    }

private:
    void drain()
    {
        for (;;) {
            std::array<pollfd, 2> fds{{{socket_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            std::lock_guard lock(mutex_);
            take_queued();
        }
    }

    // With the mutex held.
    void take_queued() const
    {
        std::array<char, 16384> record;
        for (;;) {
            ssize_t n = recv(socket_.get(), record.data(), record.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            records_.emplace_back(record.data(), static_cast<size_t>(n));
        }
    }

    unique_fd socket_, stop_read_, stop_write_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> records_;
    std::thread thread_;
};

// ---- the mount namespace ---------------------------------------------------

struct mount_step {
    std::string source, target, type, options;
    unsigned long flags = 0;
};

// The fixture's folder: what the namespace shows in place of the machine's.
struct layout {
    fs::path root;
    std::string at(const std::string &name) const { return (root / name).string(); }
    std::string config() const { return at("config"); }
    std::string plugins() const { return at("plugins"); }
    std::string acls() const { return at("acl.d"); }
    std::string log_socket() const { return at("log.sock"); }
    std::string socket() const { return at("ubus.sock"); }
    // LuCI's document root, rpcd's ucode scripts, the namespace's /tmp
    std::string www() const { return at("www"); }
    std::string rpcd_scripts() const { return at("rpcd-ucode"); }
    std::string tmp() const { return at("tmp"); }
    // What application i's src/Makefile installed.
    std::string installed(size_t i) const { return at("installed-" + std::to_string(i)); }
};

// The folders of the machine's /tmp that the namespace's /tmp shows again,
// each under its own name: the fixture's, and the checkout's and the build's
// when they lie there too (the daemons' programs, the plug-in and LuCI's
// files come from them).
std::vector<std::string> kept_in_tmp(const layout &l)
{
    std::vector<std::string> kept;
    for (const fs::path &path : {l.root, fs::path(SOURCE_DIR), fs::path(BUILD_DIR),
                                fs::path(PLATFORM_PREFIX)}) {
        const fs::path relative = path.lexically_normal().lexically_relative("/tmp");
        if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
            continue;
        const std::string top = *relative.begin();
        if (std::find(kept.begin(), kept.end(), top) == kept.end())
            kept.push_back(top);
    }
    return kept;
}

std::string overlay_options(const std::string &lower, const layout &l, const char *name)
{
    return "lowerdir=" + lower + ",upperdir=" + l.at(name) + "-upper,workdir=" + l.at(name) +
           "-work";
}

// The devices a daemon may open; the namespace's /dev holds these alone.
constexpr std::array dev_nodes{"null", "zero", "full", "random", "urandom"};

// A read-only overlay of the folders, the first one on top; one folder
// alone is bound, as an overlay needs two.
mount_step layered(const std::vector<std::string> &folders, const std::string &target)
{
    if (folders.size() == 1)
        return {folders[0], target, "", "", MS_BIND};
    std::string lower;
    for (const std::string &folder : folders)
        lower += (lower.empty() ? "" : ":") + folder;
    return {"overlay", target, "overlay", "lowerdir=" + lower, MS_RDONLY};
}

std::vector<std::string> existing_folders(const std::vector<std::string> &applications,
                                          const std::string &inside)
{
    std::vector<std::string> folders;
    for (const std::string &app : applications)
        if (fs::is_directory(app + inside))
            folders.push_back(app + inside);
    return folders;
}

// LuCI reads its templates and menus below /usr/share and writes its caches
// to /tmp. The fixture's folder lies in /tmp: it is bound into the
// namespace's /tmp under its own name, so that every path of the layout
// (the bus's socket, the overlays' folders) stays the same inside; so is a
// checkout or build that lies in /tmp.
std::vector<mount_step> luci_steps(const layout &l, const luci_options &o)
{
    std::vector<std::string> share = existing_folders(o.applications, "/root/usr/share");
    share.insert(share.end(), {PLATFORM_PREFIX "/share", "/usr/share"});
    std::vector<std::string> www = existing_folders(o.applications, "/htdocs");
    for (size_t i = 0; i < o.applications.size(); ++i)
        if (fs::is_directory(l.installed(i) + "/www"))
            www.push_back(l.installed(i) + "/www");
    www.push_back(luci_share + "/www");
    std::vector<mount_step> steps{
        layered(share, "/usr/share"),
        layered(www, l.www()),
        {l.rpcd_scripts(), rpcd_script_folder, "", "", MS_BIND},
    };
    for (const std::string &top : kept_in_tmp(l))
        steps.push_back({"/tmp/" + top, l.tmp() + "/" + top, "", "", MS_BIND | MS_REC});
    steps.push_back({l.tmp(), "/tmp", "", "", MS_BIND | MS_REC});
    return steps;
}

// A bind mount needs a mount point, and the machine may have no /etc/config:
// an overlay whose upper folder holds an empty one makes it; it hides the
// mounts inside /etc. /dev is a folder of the fixture's with the machine's
// devices bound in and the log socket: an overlay over the machine's /dev is
// refused inside a user namespace, where the suites run under emulation.
// /var/run holds the bus's socket where its clients look by default, as
// LuCI's dispatcher does.
std::vector<mount_step> namespace_steps(const layout &l, bool own_acls, const daemon_options &o)
{
    std::vector<mount_step> steps{
        {"", "/", "", "", MS_REC | MS_PRIVATE},
        {"overlay", "/etc", "overlay", overlay_options("/etc", l, "etc")},
        {l.config(), "/etc/config", "", "", MS_BIND},
    };
    for (const char *node : dev_nodes)
        steps.push_back({std::string("/dev/") + node, l.at("dev/") + node, "", "", MS_BIND});
    steps.insert(steps.end(), {
        {l.log_socket(), l.at("dev/log"), "", "", MS_BIND},
        {l.at("dev"), "/dev", "", "", MS_BIND | MS_REC},
        {"tmpfs", "/dev/shm", "tmpfs", "mode=1777"},
        // ubusd and rpcd make folders of their own in /var/run.
        {l.at("run"), "/var/run", "", "", MS_BIND},
        {l.plugins(), plugin_folder, "", "", MS_BIND},
    });
    if (own_acls)
        steps.push_back({l.acls(), acl_folder, "", "", MS_BIND});
    if (o.luci) {
        std::vector<mount_step> luci = luci_steps(l, *o.luci);
        steps.insert(steps.end(), luci.begin(), luci.end());
    }
    return steps;
}

const char *or_null(const std::string &text)
{
    return text.empty() ? nullptr : text.c_str();
}

struct setup_status {
    int step = -1;  // the mount step that failed; -2 for unshare; -1 for none
    int error = 0;
};

// The child that makes the namespace: only system calls between its fork and
// its end. It reports how the set-up went, then waits until the parent has
// taken hold of the namespace and closes its end of the hold pipe.
[[noreturn]] void make_namespace(const std::vector<mount_step> &steps, int status_fd, int hold_fd,
                                 int hold_write_fd)
{
    close(hold_write_fd);  // else this child would wait for itself
    setup_status status;
    if (unshare(CLONE_NEWNS) != 0) {
        status = {-2, errno};
    } else {
        for (size_t i = 0; i < steps.size(); ++i) {
            const mount_step &s = steps[i];
            if (mount(or_null(s.source), s.target.c_str(), or_null(s.type), s.flags,
                      or_null(s.options)) != 0) {
                status = {static_cast<int>(i), errno};
                break;
            }
        }
    }
    ssize_t ignored = write(status_fd, &status, sizeof status);
    (void)ignored;
    char byte;
    while (read(hold_fd, &byte, 1) > 0) {
    }
    _exit(0);
}

struct pipe_pair {
    unique_fd read_end, write_end;
    pipe_pair()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2() failed");
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
};

std::string step_text(const std::vector<mount_step> &steps, const setup_status &s)
{
    if (s.step == -2)
        return std::string("unshare(CLONE_NEWNS): ") + strerror(s.error);
    return "mount of " + steps[static_cast<size_t>(s.step)].target + ": " + strerror(s.error);
}

// A descriptor of a fresh mount namespace made by steps; throws with the
// step that failed.
unique_fd open_namespace(const std::vector<mount_step> &steps)
{
    pipe_pair status, hold;
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork() failed");
    if (pid == 0)
        make_namespace(steps, status.write_end.get(), hold.read_end.get(), hold.write_end.get());
    status.write_end.reset();
    hold.read_end.reset();
    setup_status s;
    bool reported = read(status.read_end.get(), &s, sizeof s) == sizeof s;
    unique_fd ns;
    if (reported && s.step == -1)
        ns.reset(open(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC));
    hold.write_end.reset();
    waitpid(pid, nullptr, 0);
    if (!reported)
        throw std::runtime_error("the namespace's child ended without a word");
    if (s.step != -1)
        throw std::runtime_error("namespace set-up failed: " + step_text(steps, s));
    if (!ns)
        throw std::runtime_error("cannot open the namespace");
    return ns;
}

// ---- the daemons -------------------------------------------------------------

// An emulated process cannot enter a mount namespace (qemu-user's own threads
// share its filesystem context, so setns gives EINVAL): under emulation the
// machine's nsenter enters it and starts the daemon, which binfmt_misc hands
// to the emulator again.
#if defined(RUN_UNDER_EMULATOR)
constexpr bool enter_natively = true;
#else
constexpr bool enter_natively = false;
#endif

// The program and arguments that start argv inside the namespace ns_fd.
std::vector<std::string> entering(int ns_fd, std::vector<std::string> argv)
{
    if (enter_natively)
        argv.insert(argv.begin(),
                    {"nsenter", "--mount=/proc/self/fd/" + std::to_string(ns_fd), "--"});
    return argv;
}

using environment = std::vector<std::pair<std::string, std::string>>;

// A daemon in the namespace, its standard output and error in a file; env
// is added to our environment.
class child {
public:
    pid_t pid() const { return pid_; }
    child(int ns_fd, std::vector<std::string> argv, const std::string &output,
          const environment &env = {})
    {
        argv = entering(ns_fd, std::move(argv));
        std::vector<char *> args = exec_pointers(argv);
        std::vector<std::string> env_texts = child_environment({.env = env});
        std::vector<char *> envp = exec_pointers(env_texts);
        unique_fd out(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        pipe_pair exec_status;
        if (!out)
            throw std::runtime_error("cannot open " + output);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork() failed");
        if (pid_ == 0)
            exec_in(ns_fd, parent, args.data(), envp.data(), out.get(),
                    exec_status.write_end.get());
        setpgid(pid_, pid_);
        exec_status.write_end.reset();
        int error = 0;
        if (read(exec_status.read_end.get(), &error, sizeof error) > 0) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw_exec_error(argv[0], error);
        }
    }
    ~child() { stop(); }
    child(const child &) = delete;
    child &operator=(const child &) = delete;

    bool running() const { return !ended(nullptr); }

    std::string state() const
    {
        siginfo_t info{};
        if (!ended(&info))
            return "running";
        if (info.si_code == CLD_EXITED)
            return "exited with status " + std::to_string(info.si_status);
        return std::string("ended by signal ") + strsignal(info.si_status);
    }

    // SIGTERM, a bounded wait for the end, then SIGKILL for the whole group.
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (auto deadline = steady::now() + stop_patience; running() && steady::now() < deadline;)
            std::this_thread::sleep_for(10ms);
        kill(-pid_, SIGKILL);  // the zombie still holds the group's id
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Only async-signal-safe calls between fork and exec.
    [[noreturn]] static void exec_in(int ns_fd, pid_t parent, char *const *argv,
                                     char *const *envp, int out_fd, int status_fd)
    {
        setpgid(0, 0);
        // A daemon dies with the test that started it, even one killed.
        die_with_parent(parent, SIGKILL);
        int error = 0;
        int in = open("/dev/null", O_RDONLY);
        // nsenter opens the namespace by the descriptor it inherits.
        bool entered = enter_natively ? fcntl(ns_fd, F_SETFD, 0) == 0 : setns(ns_fd, CLONE_NEWNS) == 0;
        if (!entered || in < 0 || dup2(in, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0)
            error = errno;
        else {
            execvpe(argv[0], argv, envp);
            error = errno;
        }
        ssize_t ignored = write(status_fd, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }

    [[noreturn]] static void throw_exec_error(const std::string &program, int error)
    {
        throw std::runtime_error("cannot start " + program + ": " + strerror(error));
    }

    // Looks without reaping, so that the group's id stays ours until stop().
    bool ended(siginfo_t *info) const
    {
        if (pid_ <= 0)
            return true;
        siginfo_t seen{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &seen, WEXITED | WNOHANG | WNOWAIT) != 0)
            return true;
        if (info)
            *info = seen;
        return seen.si_pid == pid_;
    }

    pid_t pid_ = -1;
};

#if defined(__SANITIZE_ADDRESS__)
int find_asan(struct dl_phdr_info *info, size_t, void *path)
{
    if (!strstr(info->dlpi_name, "/libasan.so"))
        return 0;
    *static_cast<std::string *>(path) = info->dlpi_name;
    return 1;
}
#endif

// A sanitized plug-in needs the sanitizer's runtime loaded before everything
// else, which rpcd, built without it, does not do: it gets the runtime that
// this process runs with preloaded. rpc-host is built with it.
environment host_environment(daemons::host h)
{
#if defined(__SANITIZE_ADDRESS__)
    std::string runtime;
    if (h == daemons::host::rpcd && dl_iterate_phdr(find_asan, &runtime) == 1)
        return {{"LD_PRELOAD", runtime}};
#endif
    (void)h;
    return {};
}

std::vector<std::string> host_argv(daemons::host h, const layout &l)
{
    if (h == daemons::host::rpcd)
        return {PLATFORM_PREFIX "/sbin/rpcd", "-s", l.socket()};
    std::vector<std::string> argv = host_wrapper();
    argv.insert(argv.end(), {BUILD_DIR "/rpc-host", "-p", BUILD_DIR "/opcua_client.so", "-c",
                             l.config(), "-l", "-s", l.socket(), "serve"});
    return argv;
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The ACL files of rpcd's folder: those of the options and, with LuCI,
// luci-base's and each application's.
std::vector<std::string> acl_files(const daemon_options &o)
{
    std::vector<std::string> files = o.acl_files;
    if (!o.luci)
        return files;
    files.push_back(acl_folder + "/luci-base.json");
    for (const std::string &folder : existing_folders(o.luci->applications, "/root/usr/share/rpcd/acl.d"))
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            files.push_back(e.path().string());
    return files;
}

void copy_into(const std::string &file, const std::string &folder)
{
    fs::copy_file(file, fs::path(folder) / fs::path(file).filename(),
                  fs::copy_options::overwrite_existing);
}

bool has_config(const daemon_options &o, const std::string &name)
{
    return std::any_of(o.config_files.begin(), o.config_files.end(),
                       [&](const auto &file) { return file.first == name; });
}

// What luci.mk installs from an application's src/ (its Makefile's install
// target), each into a folder of its own.
void install_applications(const layout &l, const std::vector<std::string> &applications)
{
    for (size_t i = 0; i < applications.size(); ++i) {
        if (!fs::exists(applications[i] + "/src/Makefile"))
            continue;
        process_result made = run_process(
            "make", {"-s", "-C", applications[i] + "/src", "install", "DESTDIR=" + l.installed(i)});
        if (made.exit_code != 0)
            throw std::runtime_error("make install of " + applications[i] + " failed: " + made.err);
    }
}

// rpcd's ucode and file plug-ins (copies: the plug-in folder is bound over the
// folder it comes from) and scripts, LuCI's configuration and the footer's
// release.
void fill_luci(const layout &l, const daemon_options &o)
{
    for (const char *folder : {"www", "rpcd-ucode", "tmp"})
        fs::create_directories(l.at(folder));
    for (const std::string &top : kept_in_tmp(l))
        fs::create_directories(l.tmp() + "/" + top);
    for (const char *plugin : {"ucode.so", "file.so"})
        copy_into(plugin_folder + "/" + plugin, l.plugins());
    install_applications(l, o.luci->applications);
    copy_into(rpcd_script_folder + "/luci", l.rpcd_scripts());
    for (const std::string &script : o.luci->rpcd_scripts)
        copy_into(script, l.rpcd_scripts());
    for (const char *name : {"luci", "ucitrack"})
        if (!has_config(o, name))
            copy_into(luci_share + "/config/" + name, l.config());
    write_file(l.at("etc-upper/os-release"),
               "NAME=\"OpenWrt\"\nVERSION=\"23.05\"\nID=\"openwrt\"\nBUILD_ID=\"test\"\n"
               "PRETTY_NAME=\"OpenWrt 23.05 (test)\"\n");
}

// The folders and files of the namespace; rpcd's plug-in folder holds the
// OpenWrt plug-in alone (and with LuCI the ucode plug-in), so no other
// plug-in of the platform's gets loaded.
void fill(const layout &l, daemons::host h, const daemon_options &o)
{
    for (const char *folder : {"config", "plugins", "acl.d", "etc-upper/config", "etc-work",
                               "dev/shm", "run/ubus"})
        fs::create_directories(l.at(folder));
    fs::create_symlink(l.socket(), l.at("run/ubus/ubus.sock"));
    for (const char *node : dev_nodes)
        std::ofstream(l.at("dev/") + node);
    std::ofstream(l.at("dev/log"));
    fs::create_symlink("/proc/self/fd", l.at("dev/fd"));
    const std::array streams{"stdin", "stdout", "stderr"};
    for (size_t fd = 0; fd < streams.size(); ++fd)
        fs::create_symlink("/proc/self/fd/" + std::to_string(fd), l.at("dev/") + streams[fd]);
    write_file(l.at("config/opcua_client"),
               "config main 'main'\n\toption debug '" + std::to_string(o.debug) + "'\n");
    for (const auto &[name, content] : o.config_files) {
        if (name == "opcua_client")
            note_stored_passwords(content);
        write_file(l.at("config/" + name), content);
    }
    for (const std::string &acl : acl_files(o))
        copy_into(acl, l.acls());
    if (h == daemons::host::rpcd)
        fs::create_symlink(BUILD_DIR "/openwrt/opcua_client.so", l.at("plugins/opcua_client.so"));
    if (o.luci)
        fill_luci(l, o);
}

bool connectable(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

bool connectable(std::uint16_t port)
{
    return bool(test_net::connect_loopback(port));
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits (bounded) until the daemon takes connections at where: empty then;
// what went wrong when it ends or the limit passes first.
template <class Where>
std::string wait_listening(const char *name, const child &daemon, const Where &where,
                           const std::string &log)
{
    for (auto deadline = steady::now() + listen_limit; !connectable(where);) {
        if (!daemon.running() || steady::now() > deadline)
            return std::string(name) + " is not listening (" + daemon.state() +
                   "): " + read_file(log);
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

}  // namespace

struct daemons::state {
    test_fs::temp_dir dir;
    layout paths{dir.path()};
    std::unique_ptr<syslog_sink> sink;
    unique_fd ns;
    std::unique_ptr<child> ubusd;
    std::unique_ptr<child> host;
    std::unique_ptr<child> web;
};

int daemons::host_pid() const
{
    return s_->host ? s_->host->pid() : -1;
}

daemons::daemons(host h, int debug) : daemons(h, daemon_options{.debug = debug})
{
}

daemons::daemons(host h, const daemon_options &options) : s_(std::make_unique<state>())
{
    socket_ = s_->paths.socket();
    try {
        bool web = !options.web_root.empty() || options.luci;
        if (web && h != host::rpcd)
            throw std::runtime_error("the web path goes through rpcd only");
        if (!options.web_root.empty() && options.luci)
            throw std::runtime_error("uhttpd serves either a folder or LuCI");
        fill(s_->paths, h, options);
        s_->sink = std::make_unique<syslog_sink>(s_->paths.log_socket());
        s_->ns = open_namespace(namespace_steps(s_->paths, !acl_files(options).empty(), options));
        std::vector<std::string> web_argv = {"-h", options.web_root};
        if (options.luci)
            web_argv = {"-h", s_->paths.www(), "-o", "/cgi-bin/luci", "-O",
                        PLATFORM_PREFIX "/share/ucode/luci/uhttpd.uc"};
        bool started = start(h) && (!web || start_web(web_argv));
        if (!started && error_.empty())
            error_ = "not started";
    } catch (const std::exception &e) {
        error_ = e.what();
    }
}

daemons::~daemons()
{
    // Each client of the bus first: it should leave a bus that is still there.
    s_->web.reset();
    s_->host.reset();
    s_->ubusd.reset();
}

bool daemons::start(host h)
{
    s_->ubusd = std::make_unique<child>(
        s_->ns.get(), std::vector<std::string>{PLATFORM_PREFIX "/sbin/ubusd", "-s", socket_},
        s_->paths.at("ubusd.log"));
    error_ = wait_listening("ubusd", *s_->ubusd, socket_, s_->paths.at("ubusd.log"));
    if (!error_.empty())
        return false;
    s_->host = std::make_unique<child>(s_->ns.get(), host_argv(h, s_->paths),
                                       s_->paths.at("host.log"), host_environment(h));
    // wait_for returns once the object is there, or after its own -t.
    for (auto deadline = steady::now() + publish_limit; steady::now() < deadline;) {
        if (ubus({"-t", "1", "wait_for", object_name}, 30s).exit_code == 0)
            return true;
        if (!alive())
            break;
        std::this_thread::sleep_for(50ms);
    }
    error_ = std::string(host_name(h)) + " did not publish " + object_name + " (" +
             s_->host->state() + "): " + host_stderr();
    return false;
}

bool daemons::start_web(const std::vector<std::string> &serving)
{
    // uhttpd binds the port it is given.
    std::uint16_t port = free_port();
    std::vector<std::string> argv{PLATFORM_PREFIX "/bin/uhttpd", "-f", "-p",
                                  "127.0.0.1:" + std::to_string(port), "-u", "/ubus", "-U", socket_};
    argv.insert(argv.end(), serving.begin(), serving.end());
    s_->web = std::make_unique<child>(s_->ns.get(), argv, s_->paths.at("uhttpd.log"));
    error_ = wait_listening("uhttpd", *s_->web, port, s_->paths.at("uhttpd.log"));
    if (!error_.empty())
        return false;
    web_port_ = port;
    return true;
}

ubus_result daemons::ubus(const std::vector<std::string> &args,
                          std::chrono::milliseconds timeout) const
{
    std::vector<std::string> all{"-s", socket_};
    all.insert(all.end(), args.begin(), args.end());
    process_result run = run_process(ubus_program, all, {.timeout = timeout});
    ubus_result r;
    r.exit_code = run.exit_code;
    r.timed_out = run.timed_out;
    r.out = run.out;
    r.err = run.err;
    // Only a call answers with JSON; list and the like print text.
    if (std::find(args.begin(), args.end(), "call") != args.end())
        r.reply = reply_of(run.out, &r.reason);
    return r;
}

bool daemons::alive() const
{
    return s_->ubusd && s_->host && s_->ubusd->running() && s_->host->running();
}

std::string daemons::host_state() const
{
    return s_->host ? s_->host->state() : "not started";
}

std::string daemons::host_stderr() const
{
    return read_file(s_->paths.at("host.log"));
}

std::string daemons::config_file(const std::string &name) const
{
    return read_file(s_->paths.config() + "/" + name);
}

std::string daemons::web_log() const
{
    return read_file(s_->paths.at("uhttpd.log"));
}

std::vector<std::string> daemons::syslog_records() const
{
    return s_->sink ? s_->sink->records() : std::vector<std::string>{};
}

const char *host_name(daemons::host h)
{
    return h == daemons::host::rpcd ? "rpcd" : "rpc_host";
}

}  // namespace e2e
