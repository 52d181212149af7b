// End-to-end fixture: the demo OPC UA server and rpc-host as child
// processes, the plug-in called through `rpc-host call` as a user would.
#pragma once

#include "child_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// An OPC UA server as a child process that names its URL on a line
// "listening on URL" of its standard output; stopped when it goes, killed
// when the test's process dies.
class server_process {
public:
    // argv[0] is searched in PATH when it has no slash; env is added to ours.
    explicit server_process(const std::vector<std::string> &argv,
                            const std::vector<std::pair<std::string, std::string>> &env = {});
    ~server_process();
    server_process(const server_process &) = delete;
    server_process &operator=(const server_process &) = delete;

    // Empty when the server did not come up (see startup_error()).
    const std::string &url() const { return url_; }
    const std::string &startup_error() const { return error_; }

private:
    void stop();
    std::unique_ptr<child_process> process_;
    std::string url_;
    std::string error_;
};

// build/opcua-demo-server on a free loopback port.
class demo_server : public server_process {
public:
    // Extra command-line options (certificate, users, ...); --port 0 is added.
    explicit demo_server(const std::vector<std::string> &options = {});
};

// A loopback URL where nobody listens. Its port stays bound, never listening,
// until the process ends: a connection there is refused, and no server that
// another test starts meanwhile can take the port.
std::string unused_url();
// A loopback port that nobody holds now, for a server the test starts on it
// (bound and released again).
std::uint16_t free_port();
// The port of a URL "opc.tcp://HOST:PORT" that a server of the suites named.
std::uint16_t port_of(const std::string &url);

struct call_options {
    int debug = 7;  // option "debug" of section "main" of package opcua_client
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::string identity_dir{};  // option identity_dir; empty: the tests' own folder
    std::string package{};       // further sections of the package, after section main
};

// Every reply that the suites parse (strict_json) fails its test when it
// holds a password stored in a package that the suites wrote: the stored
// secrets stay on the router. Each "option password 'X'" of text is noted.
void note_stored_passwords(const std::string &package_text);

struct call_result {
    int exit_code = -1;
    bool timed_out = false;
    nlohmann::json reply;  // null when standard output held no JSON; "reason" taken out
    std::string reason;    // the reply's "reason", empty when it had none
    std::string out;
    std::string log;  // the plug-in's log records, as rpc-host -l writes them
};

// rpc-host -c CONFDIR -l call opcua_client.rpc METHOD MESSAGE, run under the
// command in RPC_HOST_WRAPPER when that is set.
call_result call(const std::string &method, const nlohmann::json &message,
                 const call_options &options = {});

// The text that a reply gives as its reason when nothing noted a cause: only
// an internal failure (memory) may leave it.
inline constexpr const char *fallback_reason = "the test failed; the log says why";
// text as JSON; null when it is empty or no JSON. A test fails when text is
// no strict UTF-8 JSON, or when its "reason" is the fallback text.
nlohmann::json strict_json(const std::string &text);

// {"error": 0, "result": text}
nlohmann::json ok_reply(const std::string &text);
// What the ubus command printed, as JSON; null when it printed none. A
// "reason" field is taken out into *reason (when given).
nlohmann::json reply_of(const std::string &out, std::string *reason = nullptr);
// The command (split at blanks) in RPC_HOST_WRAPPER that each rpc-host runs
// under, for instance valgrind with its options; empty when unset.
std::vector<std::string> host_wrapper();
// The method lines of `ubus -v list opcua_client.rpc`, after its first line.
std::string method_list();
// {"error": 1, "result": "ERROR"}
nlohmann::json error_reply();

}  // namespace e2e
