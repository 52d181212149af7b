/*
 * Starts servers as child processes and runs single plug-in calls for the suites, turning what
 * they print into values a test can compare. A server object blocks in its constructor until the
 * child names its URL. call() writes a fresh configuration folder, runs rpc-host on it to its end
 * and parses the output. Both steps of a call share one process-wide list of passwords: the
 * package text feeds it before the host runs, and strict_json() searches the reply for each entry.
 * Nothing leaves that list, so a reply is also checked against passwords of earlier tests.
 */
#include "support/e2e.h"

#include "support/identity_folder.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "unique_fd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr auto startup_limit = std::chrono::seconds(60);
const std::string listening_prefix = "listening on ";

// Reads the child's standard output until its "listening on URL" line.
std::string wait_for_listening(child_process &child, std::string &error)
{
    // One deadline covers the whole wait: each read gets only what is left of the 60 s, so a
    // server that keeps printing other lines cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + startup_limit;
    std::string seen;
    for (std::string line; std::chrono::steady_clock::now() < deadline;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!child.read_line(line, left)) {
            error = (child.started() ? "the server ended before listening: "
                                     : "the server could not be started: ") + seen;
            return {};
        }
        if (line.starts_with(listening_prefix))
            return line.substr(listening_prefix.size());
        // Earlier lines serve only the error text, where they show how far the server came.
        seen += line + "\n";
    }
    error = "no \"listening on\" line in time: " + seen;
    return {};
}

// A UCI folder whose package opcua_client sets the plug-in's log level.
class config_dir {
public:
    // The passwords are noted before the host can read the package, so its first reply is already
    // checked. An empty identity_dir leaves the choice of folder to main_section().
    config_dir(int debug, const std::string &identity_dir, const std::string &package)
    {
        note_stored_passwords(package);
        dir_.write("opcua_client", (identity_dir.empty()
                                        ? test_identity::main_section(debug)
                                        : test_identity::main_section(debug, identity_dir)) +
                                       "\n" + package);
    }
    std::string path() const { return dir_.path().string(); }

private:
    test_fs::temp_dir dir_;
};

}  // namespace

std::vector<std::string> host_wrapper()
{
    // Blanks alone separate words and quotes have no meaning: "valgrind -q" gives two words, and
    // an argument with a blank inside cannot be expressed. Unset and empty both give no words, so
    // the host then runs directly.
    std::vector<std::string> words;
    std::istringstream in(getenv("RPC_HOST_WRAPPER") ? getenv("RPC_HOST_WRAPPER") : "");
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

namespace {

std::mutex stored_passwords_lock;

// Hands out a reference to the shared list, so callers hold stored_passwords_lock for as long as
// they use it.
std::vector<std::string> &stored_passwords()
{
    static std::vector<std::string> secrets;
    return secrets;
}

}  // namespace

void note_stored_passwords(const std::string &package_text)
{
    static const std::string marker = "option password '";
    for (size_t at = package_text.find(marker); at != std::string::npos;
         at = package_text.find(marker, at + 1)) {
        // The marker is 17 characters long, so the password starts at at + 17 and runs to the next
        // single quote. 'secret1' has 7 characters and is kept, 'abc' has 3 and is skipped;
        // without a closing quote end is npos and nothing is stored. A password noted twice is
        // reported twice.
        const size_t start = at + marker.size(), end = package_text.find('\'', start);
        // Short ones would be found by chance in any text.
        const std::lock_guard<std::mutex> hold(stored_passwords_lock);
        if (end != std::string::npos && end - start >= 6)
            stored_passwords().push_back(package_text.substr(start, end - start));
    }
}

nlohmann::json strict_json(const std::string &text)
{
    {
        // The raw text is searched before parsing, so output that is no JSON is checked too.
        // ADD_FAILURE does not return, and the caller still gets the parsed reply.
        const std::lock_guard<std::mutex> hold(stored_passwords_lock);
        for (const std::string &secret : stored_passwords())
            if (text.find(secret) != std::string::npos)
                ADD_FAILURE() << "the reply carries a stored password: " << text;
    }
    // nlohmann's parser refuses ill-formed UTF-8 (stray bytes, cut or
    // overlong characters, surrogates), as a client's strict parser does.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        // Blank output is no failure here: a call may print nothing, and the caller sees that as
        // null.
        if (text.find_first_not_of(" \t\r\n") != std::string::npos)
            ADD_FAILURE() << "the reply is no strict UTF-8 JSON: " << text;
        return nullptr;
    }
    // What only an internal failure may answer: a request never causes it.
    if (text.find(fallback_reason) != std::string::npos)
        ADD_FAILURE() << "the reply gives no cause: " << text;
    return parsed;
}

nlohmann::json reply_of(const std::string &out, std::string *reason)
{
    nlohmann::json reply = strict_json(out);
    if (reply.is_null())
        return nullptr;
    // With the reason removed, a reply can be compared whole:
    // {"error":1,"result":"ERROR","reason":"x"} becomes equal to error_reply() and *reason is "x".
    // A reason that is no string is removed as well but not stored. Without one *reason keeps its
    // old value, and JSON other than an object comes back unchanged.
    if (reply.is_object() && reply.contains("reason")) {
        if (reason && reply["reason"].is_string())
            *reason = reply["reason"].get<std::string>();
        reply.erase("reason");
    }
    return reply;
}

std::string method_list()
{
    return "\t\"test_server\":{\"url\":\"String\",\"timeout\":\"Integer\","
           "\"identity\":\"Integer\",\"username\":\"String\",\"password\":\"String\","
           "\"security_mode\":\"Integer\",\"application_uri\":\"String\","
           "\"certificate\":\"String\",\"key\":\"String\",\"tcl\":\"Array\","
           "\"password_from\":\"String\"}\n"
           "\t\"test_server_node\":{\"server\":\"Table\",\"server_node\":\"Table\"}\n"
           "\t\"test_value_group\":{\"group\":\"Table\",\"group_values\":\"Array\","
           "\"server_nodes\":\"Array\",\"servers\":\"Array\"}\n"
           "\t\"test_value\":{\"group_value\":\"Table\",\"server\":\"Table\","
           "\"server_node\":\"Table\"}\n"
           "\t\"list_endpoints\":{\"url\":\"String\",\"timeout\":\"Integer\"}\n"
           "\t\"browse_node\":{\"server\":\"Table\",\"server_node\":\"Table\",\"first\":\"Integer\"}\n"
           "\t\"client_certificate\":{\"timeout\":\"Integer\"}\n"
           "\t\"trust_certificate\":{\"certificate\":\"String\",\"timeout\":\"Integer\"}\n"
           "\t\"trusted_certificates\":{\"timeout\":\"Integer\"}\n"
           "\t\"forget_certificate\":{\"thumbprint\":\"String\",\"timeout\":\"Integer\"}\n"
           "\t\"check_config\":{\"group\":\"String\"}\n";
}

// Never reports failure by itself: the test has to look at url() or startup_error(). The child's
// standard error is inherited, so its messages appear among the test's own.
server_process::server_process(const std::vector<std::string> &argv,
                               const std::vector<std::pair<std::string, std::string>> &env)
    : process_(std::make_unique<child_process>(
          argv, child_options{.env = env, .error = child_output::inherit}))
{
    url_ = wait_for_listening(*process_, error_);
    process_->close_output();  // nothing after that line is read
    // A child that never named its URL is stopped at once; the destructor then calls stop() a
    // second time on the same process.
    if (url_.empty())
        stop();
}

server_process::~server_process()
{
    stop();
}

void server_process::stop()
{
    // Up to 5 s, looked at often: a server usually ends about 100 ms after
    // the signal, and each test pays for the step past that.
    process_->stop(std::chrono::seconds(5));
}

namespace {

std::vector<std::string> demo_server_argv(const std::vector<std::string> &options)
{
    // Port 0 lets the kernel choose, and the real port comes back in the listening line, so
    // servers running side by side do not collide.
    std::vector<std::string> args = {BUILD_DIR "/opcua-demo-server", "--host", "127.0.0.1",
                                     "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

}  // namespace

demo_server::demo_server(const std::vector<std::string> &options)
    : server_process(demo_server_argv(options))
{
}

std::string unused_url()
{
    // Held for the process's life: a test asks for few.
    static std::vector<unique_fd> held;
    // The list has no lock of its own, so calls must not overlap between threads.
    std::uint16_t port = 0;
    held.emplace_back(test_net::bind_loopback(port, false));
    return test_net::loopback_url(port);
}

std::uint16_t free_port()
{
    std::uint16_t port = 0;
    close(test_net::bind_loopback(port, false));
    return port;
}

std::uint16_t port_of(const std::string &url)
{
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

call_result call(const std::string &method, const nlohmann::json &message,
                 const call_options &options)
{
    // Stays in scope until the host has ended, because the host gets only the folder's path.
    config_dir dir(options.debug, options.identity_dir, options.package);
    process_options po;
    po.timeout = options.timeout;
    // The wrapper's words come first, so command[0] is the wrapper's program, or rpc-host itself
    // when there is none.
    std::vector<std::string> command = host_wrapper();
    command.insert(command.end(), {BUILD_DIR "/rpc-host", "-c", dir.path(), "-l", "call",
                                   "opcua_client.rpc", method, message.dump()});
    process_result run =
        run_process(command[0], std::vector<std::string>(command.begin() + 1, command.end()), po);
    call_result r;
    r.exit_code = run.exit_code;
    r.timed_out = run.timed_out;
    r.out = run.out;
    r.log = run.err;
    // Parsed whatever the exit code, so a run that was cut off in the middle of its JSON also
    // fails the test here.
    r.reply = reply_of(run.out, &r.reason);
    return r;
}

nlohmann::json ok_reply(const std::string &text)
{
    return {{"error", 0}, {"result", text}};
}

nlohmann::json error_reply()
{
    // The result text is the same for each error; what tells them apart is the "reason" that
    // reply_of() takes out.
    return {{"error", 1}, {"result", "ERROR"}};
}

}  // namespace e2e
