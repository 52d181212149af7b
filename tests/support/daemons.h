// The real daemons for end-to-end suites: a private ubusd and one host of
// the plug-in (stock rpcd with the OpenWrt plug-in, or `rpc-host serve` with
// the vendor's), in a mount namespace of their own where /etc/config holds
// the test's opcua_client package, rpcd's plug-in folder holds only our
// plug-in and /dev/log is a socket of the fixture. Nothing of the machine's
// /etc, /dev or /run changes; everything started is stopped with the fixture.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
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
    nlohmann::json reply; // standard output as JSON; null when it holds none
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
    // The host's standard error and output so far (rpc-host -l writes the
    // plug-in's log records there).
    std::string host_stderr() const;
    // The records that the daemons' syslog() sent to /dev/log so far.
    std::vector<std::string> syslog_records() const;

private:
    struct state;
    bool start(host h);
    std::unique_ptr<state> s_;
    std::string socket_;
    std::string error_;
};

// A readable name of the host, for test names.
const char *host_name(daemons::host h);

}  // namespace e2e
