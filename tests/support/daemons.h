// The real daemons for end-to-end suites: a private ubusd and one host of
// the plug-in (stock rpcd with the OpenWrt plug-in, or `rpc-host serve` with
// the vendor's), in a mount namespace of their own where /etc/config holds
// the test's opcua_client package, rpcd's plug-in folder holds only our
// plug-in and /dev/log is a socket of the fixture; on request rpcd's ACL
// folder holds the test's files and uhttpd serves the web path. Nothing of
// the machine's /etc, /dev or /run changes; everything started is stopped
// with the fixture.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// What one run of the ubus command gave.
struct ubus_result {
    // 0; for a failed call 256 minus the ubus status (the status itself when
    // the object is not found); -1 when the command did not exit
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
    nlohmann::json reply; // standard output as JSON; null when it holds none; no "reason"
    std::string reason;   // the reply's "reason", empty when it had none
};

// LuCI as the router serves it: uhttpd's ucode handler at /cgi-bin/luci over
// luci-base and the bootstrap theme staged in PLATFORM_PREFIX, rpcd with its
// ucode plug-in and luci-base's scripts. The namespace shows /usr/share
// with the staged share folder and the applications' laid over it, its own
// /tmp, /etc/os-release and /etc/config/luci (unless config_files names one).
struct luci_options {
    // Folders of LuCI applications as luci.mk builds them: htdocs/ joins the
    // document root, root/usr/share/ lies over /usr/share (menu.d), the
    // files of root/usr/share/rpcd/acl.d join rpcd's ACL folder, and what
    // `make -C src install` puts into its www/ joins the document root.
    std::vector<std::string> applications{};
    // Further rpcd ucode scripts beside luci-base's, such as stand-ins for
    // the router's other daemons.
    std::vector<std::string> rpcd_scripts{};
};

// What the namespace holds beyond the package opcua_client.
struct daemon_options {
    int debug = 1;  // option debug of section main of the package
    // Further files of /etc/config as {name, content}; one named
    // opcua_client stands in place of the one that debug makes.
    std::vector<std::pair<std::string, std::string>> config_files{};
    // When not empty, rpcd's ACL folder (PLATFORM_PREFIX/share/rpcd/acl.d)
    // holds copies of these files and nothing else.
    std::vector<std::string> acl_files{};
    // When not empty (rpcd only), uhttpd serves this folder and the ubus
    // JSON-RPC path /ubus on a free loopback port.
    std::string web_root{};
    // When set (rpcd only, without web_root), uhttpd serves LuCI and /ubus
    // on a free loopback port; luci-base's ACL file joins acl_files.
    std::optional<luci_options> luci{};
};

class daemons {
public:
    enum class host {
        rpcd,     // PLATFORM_PREFIX/sbin/rpcd -s SOCKET, BUILD_DIR/openwrt/opcua_client.so
        rpc_host, // BUILD_DIR/rpc-host -l serve, BUILD_DIR/opcua_client.so, under RPC_HOST_WRAPPER
    };

    // Starts everything and waits (bounded) until opcua_client.rpc is
    // published; debug is option debug of section main of the package.
    daemons(host h, int debug);
    daemons(host h, const daemon_options &options);
    ~daemons();
    daemons(const daemons &) = delete;
    daemons &operator=(const daemons &) = delete;

    // Empty when the object is published; what went wrong otherwise.
    const std::string &startup_error() const { return error_; }
    bool ready() const { return error_.empty(); }

    // ubus -s SOCKET ARGS... (from outside the namespace, as any client).
    ubus_result ubus(const std::vector<std::string> &args,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Whether ubusd and the host both still run.
    bool alive() const;
    // How the host ended ("running" while it runs), for failure messages.
    std::string host_state() const;

    const std::string &socket() const { return socket_; }
    // The host's process id (under RPC_HOST_WRAPPER, the wrapper's); -1
    // when it is not running.
    int host_pid() const;
    // uhttpd's loopback port; 0 without web_root or luci.
    std::uint16_t web_port() const { return web_port_; }
    // The host's standard error and output so far (rpc-host -l writes the
    // plug-in's log records there).
    std::string host_stderr() const;
    // The file /etc/config/NAME of the namespace as it is now.
    std::string config_file(const std::string &name) const;
    // What uhttpd wrote so far (LuCI's handler writes its errors there).
    std::string web_log() const;
    // The records that the daemons' syslog() sent to /dev/log so far.
    std::vector<std::string> syslog_records() const;

private:
    struct state;
    bool start(host h);
    bool start_web(const std::vector<std::string> &argv);
    std::unique_ptr<state> s_;
    std::string socket_;
    std::uint16_t web_port_ = 0;
    std::string error_;
};

// A readable name of the host, for test names.
const char *host_name(daemons::host h);

}  // namespace e2e
