// rpcd serves one call at a time: what a server, a request or another local
// user can do to a call holds rpcd no longer than the request's timeout, and
// nothing the plug-in keeps is lost or grows past its bound. One persistent
// stock rpcd on a private ubusd for the suite, called with the real ubus
// command; after each case rpcd answers its own objects again.
#include "support/certs.h"
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/fault_relay.h"
#include "support/held_call.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using std::chrono::milliseconds;

namespace {

namespace fs = std::filesystem;

const char *const user_name = "operator";
const char *const password = "Pw-held-7c2a";
using e2e::close_allowance;
using e2e::margin;
using e2e::timeout_ms;

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The daemons, the demo server that takes a user name, and the router's
// identity folder, for the whole suite; rpc-host serve beside rpcd for the
// case that both hosts show.
struct environment {
    test_fs::temp_dir files;
    std::string identity_dir = files.at("identity");
    std::unique_ptr<e2e::demo_server> server;
    std::unique_ptr<e2e::daemons> d;
    std::unique_ptr<e2e::daemons> vendor;

    environment()
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        server = std::make_unique<e2e::demo_server>(std::vector<std::string>{
            "--user", std::string(user_name) + ":" + password, "--certificate",
            certs.server.certificate, "--key", certs.server.key});
        e2e::daemon_options o;
        o.config_files = {{"opcua_client", "config main 'main'\n\toption debug '4'\n"
                                           "\toption identity_dir '" + identity_dir + "'\n"}};
        d = std::make_unique<e2e::daemons>(e2e::daemons::host::rpcd, o);
        vendor = std::make_unique<e2e::daemons>(e2e::daemons::host::rpc_host, o);
    }
    const e2e::daemons &of(e2e::daemons::host h) const
    {
        return h == e2e::daemons::host::rpcd ? *d : *vendor;
    }
};

environment &env()
{
    static environment e;
    return e;
}

json server_table(const std::string &url, const json &changes = json::object())
{
    json s = {{"url", url}, {"timeout", timeout_ms}, {"identity", 0}, {"security_mode", 0}};
    s.update(changes);
    return s;
}

json user_login(const std::string &url, const char *pw = password)
{
    return server_table(url, {{"identity", 1}, {"username", user_name}, {"password", pw}});
}

e2e::timed_call call(const std::string &method, const json &request,
                     e2e::daemons::host h = e2e::daemons::host::rpcd)
{
    return e2e::call_then_next(env().of(h), h, method, request);
}

class held : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(env().server->url().empty()) << env().server->startup_error();
        ASSERT_TRUE(env().d->ready()) << env().d->startup_error();
        ASSERT_TRUE(env().vendor->ready()) << env().vendor->startup_error();
        fs::remove_all(dir());
        ASSERT_EQ(mkdir(dir().c_str(), 0755), 0);
    }
    void TearDown() override
    {
        EXPECT_TRUE(env().d->alive()) << env().d->host_state();
        EXPECT_TRUE(env().vendor->alive()) << env().vendor->host_state();
    }

    static const std::string &dir() { return env().identity_dir; }
    static std::string at(const char *name) { return dir() + "/" + name; }
    static void put(const char *name, const std::string &from, mode_t mode)
    {
        fs::copy_file(from, at(name), fs::copy_options::overwrite_existing);
        ASSERT_EQ(chmod(at(name).c_str(), mode), 0);
    }
    // The test client's pair as the router's identity.
    static void place_identity()
    {
        put("certificate.der", test_certs::certificates().client.certificate, 0644);
        put("key.der", test_certs::certificates().client.key, 0600);
    }
};

// 1. A server that opens the session but never answers GetEndpoints holds
// the daemon after the answer until the call's timeout (and the close
// allowance) once, and is not asked again.
class held_on : public held, public testing::WithParamInterface<e2e::daemons::host> {};

TEST_P(held_on, a_server_that_never_answers_get_endpoints_holds_it_for_the_timeout_once)
{
    const e2e::daemons::host h = GetParam();
    fault_relay relay(e2e::port_of(env().server->url()), fault_relay::action::silence, nullptr,
                      fault_relay::request::get_endpoints_in_session);
    e2e::timed_call first = call("test_server", server_table(relay.url()), h);
    EXPECT_EQ(first.r.reply, e2e::ok_reply("OK")) << first.r.out;
    EXPECT_LT(first.answered, milliseconds(timeout_ms) + margin);
    EXPECT_GE(first.held - first.answered, milliseconds(timeout_ms) - margin);
    EXPECT_LT(first.held - first.answered, milliseconds(timeout_ms) + margin);
    EXPECT_EQ(relay.reads(), 1u);

    e2e::timed_call second = call("test_server", server_table(relay.url()), h);
    EXPECT_EQ(second.r.reply, e2e::ok_reply("OK")) << second.r.out;
    EXPECT_LT(second.held, milliseconds(timeout_ms));
    EXPECT_EQ(relay.reads(), 1u);
}

// 9. Outside a session too, against a server that opens the secure channel
// but answers only the first GetEndpoints (or none): listing its endpoints,
// and asking for them to tell why a session failed (an anonymous login that
// the server does not take), each send one request and hold the daemon no
// longer than the request's timeout. The stack's own GetEndpoints call asks
// once more after connecting and waits ten seconds for that.
TEST_P(held_on, a_server_that_never_answers_get_endpoints_outside_a_session_holds_it_for_the_timeout_at_most)
{
    static e2e::demo_server no_anonymous({"--user", std::string(user_name) + ":" + password,
                                          "--no-anonymous"});
    ASSERT_FALSE(no_anonymous.url().empty()) << no_anonymous.startup_error();
    const std::string no_endpoints = "no endpoint of the server takes security_mode 0 with an "
                                     "anonymous login, or the server refused the login";
    const struct {
        const char *method;
        const e2e::demo_server *target;
        std::size_t answered;  // the GetEndpoints requests that go through
        std::size_t sent;      // the GetEndpoints requests that reach the server
        std::string reason;    // empty: the call succeeds
    } cases[] = {
        {"list_endpoints", env().server.get(), 0, 1,
         "within " + std::to_string(timeout_ms) + " ms (BadTimeout)"},
        {"list_endpoints", env().server.get(), 1, 1, ""},
        // The session's own request, then the one for the reason.
        {"test_server", &no_anonymous, 1, 2, no_endpoints + " (BadIdentityTokenRejected)"},
        {"test_server", &no_anonymous, 2, 2,
         "the server takes no anonymous login with security_mode 0: it takes user name logins "
         "only there (BadIdentityTokenRejected)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + ", answered " + std::to_string(c.answered));
        fault_relay relay(e2e::port_of(c.target->url()), fault_relay::action::silence, nullptr,
                          fault_relay::request::get_endpoints, c.answered);
        const json request = std::string(c.method) == "list_endpoints"
                                 ? json{{"url", relay.url()}, {"timeout", timeout_ms}}
                                 : server_table(relay.url());
        e2e::timed_call t = call(c.method, request, GetParam());
        EXPECT_EQ(t.r.reply.value("error", -1), c.reason.empty() ? 0 : 1) << t.r.out;
        EXPECT_NE(t.r.reason.find(c.reason), std::string::npos) << t.r.reason;
        EXPECT_EQ(relay.reads(), c.sent);
        EXPECT_LT(t.held, milliseconds(timeout_ms) + margin);
    }
}

// 12. A missing identity is made apart from the call: with the shortest
// timeout, too short for any RSA key, the call answers by the timeout with a
// reason naming identity_dir, and the making goes on: a later call uses
// what it made.
TEST_P(held_on, a_key_not_made_in_time_is_made_apart_and_used_by_a_later_call)
{
    const e2e::daemons::host h = GetParam();
    constexpr int shortest_ms = 10;
    json request = user_login(env().server->url());
    request["timeout"] = shortest_ms;
    e2e::timed_call t = call("test_server", request, h);
    EXPECT_EQ(t.r.reply, e2e::error_reply()) << t.r.out;
    EXPECT_NE(t.r.reason.find("option identity_dir '" + dir() + "': the client identity is being made"),
              std::string::npos)
        << t.r.reason;
    EXPECT_LT(t.answered, milliseconds(shortest_ms) + margin);
    EXPECT_LT(t.held, milliseconds(shortest_ms) + close_allowance + margin);
    std::printf("%s, key made apart: answered at %lld ms, free at %lld ms\n", e2e::host_name(h),
                static_cast<long long>(t.answered.count()), static_cast<long long>(t.held.count()));

    // Seconds at most on this machine, whatever else runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!fs::exists(at("certificate.der")) || fs::exists(at(".key.der.new"))) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(fs::exists(at("key.der")));
    e2e::timed_call later = call("test_server", user_login(env().server->url()), h);
    EXPECT_EQ(later.r.reply, e2e::ok_reply("OK")) << later.r.out << later.r.reason;
}

// 10. Browsing takes several requests (the node's children, theirs, the
// variables' data types): together they wait no longer than the timeout. The
// first is answered after most of it; the second, never answered, waits
// only what is left.
TEST_F(held, a_browse_of_several_requests_holds_it_for_the_timeout_in_all)
{
    fault_relay relay(
        e2e::port_of(env().server->url()), fault_relay::action::silence,
        [] { std::this_thread::sleep_for(milliseconds(timeout_ms * 6 / 10)); },
        fault_relay::request::browse, 1);
    e2e::timed_call t = call("browse_node", {{"server", server_table(relay.url())}});
    EXPECT_EQ(t.r.reply.value("error", -1), 1) << t.r.out;
    EXPECT_NE(t.r.reason.find("(BadTimeout)"), std::string::npos) << t.r.reason;
    EXPECT_EQ(relay.reads(), 2u);
    EXPECT_LT(t.answered, milliseconds(timeout_ms) + margin);
}

// 11. A call has one deadline, taken when it arrives: whichever kind of
// request the server answers just before the timeout, each time, the call is
// answered by the timeout and the daemon serves the next caller within the
// timeout and the close allowance (250 ms): nothing after the reply (the
// endpoint learnt, the close) waits past it. Each case is a server of a URL
// of its own, so that no endpoint is remembered from another.
struct deadline_case {
    e2e::daemons::host host;
    const char *method;
};

class one_deadline : public held, public testing::WithParamInterface<deadline_case> {};

json method_request(const char *method, const std::string &url)
{
    const std::string m = method;
    if (m == "list_endpoints")
        return {{"url", url}, {"timeout", timeout_ms}};
    if (m == "test_server")
        return server_table(url);
    if (m == "browse_node")
        return {{"server", server_table(url)}};
    return {{"server", server_table(url)},
            {"server_node", {{"ns", "1"}, {"type", "1"}, {"id", "Demo.Boolean"}}}};
}

TEST_P(one_deadline, each_step_answered_just_before_the_timeout_holds_it_no_longer_than_the_timeout)
{
    const struct {
        const char *phase;
        fault_relay::request kind;
    } phases[] = {
        {"GetEndpoints", fault_relay::request::get_endpoints},
        {"CreateSession", fault_relay::request::create_session},
        {"ActivateSession", fault_relay::request::activate_session},
        {"Read", fault_relay::request::read},
        {"Browse", fault_relay::request::browse},
        {"CloseSession", fault_relay::request::close_session},
        {"every request", fault_relay::request::any},
    };
    const milliseconds just_before(timeout_ms * 9 / 10);
    for (const auto &p : phases) {
        SCOPED_TRACE(std::string(GetParam().method) + ", each " + p.phase + " answered after " +
                     std::to_string(just_before.count()) + " ms");
        fault_relay relay(e2e::port_of(env().server->url()), fault_relay::action::delay, nullptr, p.kind,
                          0, just_before);
        e2e::timed_call t = call(GetParam().method, method_request(GetParam().method, relay.url()),
                            GetParam().host);
        EXPECT_EQ(t.r.exit_code, 0) << t.r.err;
        EXPECT_TRUE(t.r.reply.contains("result")) << t.r.out;
        EXPECT_LT(t.answered, milliseconds(timeout_ms) + margin) << t.r.out << t.r.reason;
        EXPECT_LT(t.held, milliseconds(timeout_ms) + close_allowance + margin);
        std::printf("%s %s, %s delayed: answered at %lld ms, free at %lld ms (%zu delayed)\n",
                    e2e::host_name(GetParam().host), GetParam().method, p.phase,
                    static_cast<long long>(t.answered.count()),
                    static_cast<long long>(t.held.count()), relay.reads());
    }
}

// 13. A group's servers each have their own timeout from the call's start,
// and are asked at the same time: two servers of 1000 ms whose Reads are
// each answered after 900 ms are not 1.8 s of the daemon's time, and both
// values are read.
TEST_P(held_on, a_groups_servers_each_draw_on_their_timeout_from_the_calls_start)
{
    const milliseconds just_before(timeout_ms * 9 / 10);
    fault_relay first(e2e::port_of(env().server->url()), fault_relay::action::delay, nullptr,
                      fault_relay::request::read, 0, just_before);
    fault_relay second(e2e::port_of(env().server->url()), fault_relay::action::delay, nullptr,
                       fault_relay::request::read, 0, just_before);
    auto value = [](const char *name) {
        return json{{"name", name}, {"server_node", name}, {"prefix", std::string(name) + "="},
                    {"replacement", "late"}};
    };
    auto node = [](const char *name) {
        return json{{"node_id", name}, {"server_id", name}, {"ns", "1"}, {"type", "1"},
                    {"id", "Demo.Boolean"}};
    };
    auto server = [](const char *name, const fault_relay &relay) {
        json s = server_table(relay.url());
        s["id"] = name;
        return s;
    };
    const json request = {
        {"group", {{"name", "two"}, {"midfix", ","}, {"fail_mode", 0}, {"replacement", "FAILED"}}},
        {"group_values", {value("a"), value("b")}},
        {"server_nodes", {node("a"), node("b")}},
        {"servers", {server("a", first), server("b", second)}}};
    e2e::timed_call t = call("test_value_group", request, GetParam());
    EXPECT_EQ(t.r.reply, e2e::ok_reply("a={\n\t\"Body\": true\n},b={\n\t\"Body\": true\n}"))
        << t.r.out << t.r.reason;
    EXPECT_LT(t.answered, milliseconds(timeout_ms) + margin);
    EXPECT_LT(t.held, milliseconds(timeout_ms) + close_allowance + margin);
}

std::vector<deadline_case> deadline_cases()
{
    std::vector<deadline_case> cases;
    for (e2e::daemons::host h : {e2e::daemons::host::rpcd, e2e::daemons::host::rpc_host})
        for (const char *method : {"test_server", "test_server_node", "browse_node", "list_endpoints"})
            cases.push_back({h, method});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(methods, one_deadline, testing::ValuesIn(deadline_cases()),
                         [](const auto &info) {
                             return std::string(e2e::host_name(info.param.host)) + "_" +
                                    info.param.method;
                         });

INSTANTIATE_TEST_SUITE_P(hosts, held_on,
                         testing::Values(e2e::daemons::host::rpcd, e2e::daemons::host::rpc_host),
                         [](const auto &info) { return std::string(e2e::host_name(info.param)); });

// 2. The identity's lock is a file of rpcd's user alone, tried for until the
// timeout; a lock on the folder, which anyone may take, holds nothing up.
TEST_F(held, a_held_identity_lock_costs_the_timeout_and_a_lock_on_the_folder_nothing)
{
    place_identity();
    int folder = open(dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    e2e::timed_call free_folder = call("test_server", user_login(env().server->url()));
    close(folder);
    EXPECT_EQ(free_folder.r.reply, e2e::ok_reply("OK")) << free_folder.r.out << free_folder.r.reason;
    struct stat st {};
    ASSERT_EQ(stat(at(".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    int lock = open(at(".lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    e2e::timed_call locked = call("test_server", user_login(env().server->url()));
    close(lock);
    EXPECT_EQ(locked.r.reply, e2e::error_reply()) << locked.r.out;
    EXPECT_NE(locked.r.reason.find("option identity_dir '" + dir() +
                                   "': the client identity is locked by another process"),
              std::string::npos)
        << locked.r.reason;
    EXPECT_GE(locked.answered, milliseconds(timeout_ms) - margin);
    EXPECT_LT(locked.held, milliseconds(timeout_ms) + margin);
}

// 3. A request naming one large file many times is refused unread.
TEST_F(held, a_trust_list_past_its_bounds_is_refused_before_reading)
{
    const std::string big = env().files.write("big.der", std::string(1024 * 1024, 'x'));
    e2e::timed_call t = call("test_server", server_table(env().server->url(),
                                                    {{"tcl", std::vector<std::string>(1500, big)}}));
    EXPECT_EQ(t.r.reply, e2e::error_reply());
    EXPECT_NE(t.r.reason.find("option tcl: 1500 entries, more than the 64"), std::string::npos)
        << t.r.reason;
    EXPECT_LT(t.held, milliseconds(timeout_ms));
}

// 4. A wrong password on a remembered endpoint is sent once.
TEST_F(held, a_refused_login_is_not_tried_again)
{
    place_identity();
    fault_relay relay(e2e::port_of(env().server->url()), fault_relay::action::forward, nullptr,
                      fault_relay::request::activate_session);
    e2e::timed_call learnt = call("test_server", user_login(relay.url()));
    ASSERT_EQ(learnt.r.reply, e2e::ok_reply("OK")) << learnt.r.out << learnt.r.reason;
    ASSERT_EQ(relay.reads(), 1u);
    e2e::timed_call refused = call("test_server", user_login(relay.url(), "wrong"));
    EXPECT_EQ(refused.r.reply, e2e::error_reply());
    EXPECT_NE(refused.r.reason.find("user name or password rejected"), std::string::npos)
        << refused.r.reason;
    EXPECT_EQ(relay.reads(), 2u);
    EXPECT_LT(refused.held, milliseconds(timeout_ms) + margin);
}

// 7. The endpoint memory keeps what is used: a server called between each
// of sixteen others (one more than the memory holds) is still remembered.
TEST_F(held, a_server_used_often_stays_in_the_endpoint_memory)
{
    fault_relay relay(e2e::port_of(env().server->url()), fault_relay::action::forward, nullptr,
                      fault_relay::request::get_endpoints_in_session);
    // Seventeen names of one server: the memory goes by URL.
    auto url = [&relay](int n) { return relay.url() + "/held" + std::to_string(n); };
    for (int other = 1; other <= 16; ++other) {
        for (int n : {0, other}) {
            e2e::timed_call t = call("test_server", server_table(url(n)));
            ASSERT_EQ(t.r.reply, e2e::ok_reply("OK")) << n << t.r.out << t.r.reason;
        }
    }
    e2e::timed_call again = call("test_server", server_table(url(0)));
    EXPECT_EQ(again.r.reply, e2e::ok_reply("OK"));
    // Each learnt once, the often used one never again.
    EXPECT_EQ(relay.reads(), 17u);
}

// 5. and 6. What is in the identity folder and not ours alone, or only in
// part, is refused with the file named, and left byte for byte.
TEST_F(held, an_identity_in_part_or_not_ours_alone_is_refused_and_kept)
{
    const test_certs::cert_set &certs = test_certs::certificates();
    const struct {
        const char *what;
        void (*arrange)();
        const char *reason;
    } cases[] = {
        {"key alone", [] { put("key.der", test_certs::certificates().client.key, 0600); },
         "key.der without certificate.der; not replaced"},
        {"certificate alone",
         [] { put("certificate.der", test_certs::certificates().client.certificate, 0644); },
         "certificate.der without key.der; not replaced"},
        {"folder its group may write",
         [] {
             place_identity();
             ASSERT_EQ(chmod(dir().c_str(), 0775), 0);
         },
         "the folder may be written by its group"},
        {"folder of another user",
         [] {
             place_identity();
             ASSERT_EQ(chown(dir().c_str(), geteuid() + 1, getegid()), 0);
         },
         "the folder is owned by another user"},
        {"key of another user",
         [] {
             place_identity();
             ASSERT_EQ(chown(at("key.der").c_str(), geteuid() + 1, getegid()), 0);
         },
         "key.der is owned by another user"},
        {"key that is a symbolic link",
         [] {
             put("certificate.der", test_certs::certificates().client.certificate, 0644);
             ASSERT_EQ(symlink(test_certs::certificates().client.key.c_str(), at("key.der").c_str()),
                       0);
         },
         "key.der is a symbolic link"},
    };
    const std::string key = file_text(certs.client.key);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        const bool had_key = fs::exists(fs::symlink_status(at("key.der")));
        const bool had_certificate = fs::exists(at("certificate.der"));
        e2e::timed_call t = call("test_server", user_login(env().server->url()));
        EXPECT_EQ(t.r.reply, e2e::error_reply()) << t.r.out;
        EXPECT_NE(t.r.reason.find("option identity_dir '" + dir() + "': " + c.reason),
                  std::string::npos)
            << t.r.reason;
        EXPECT_LT(t.held, milliseconds(timeout_ms) + margin);
        EXPECT_EQ(fs::exists(fs::symlink_status(at("key.der"))), had_key);
        EXPECT_EQ(fs::exists(at("certificate.der")), had_certificate);
        if (had_key) {
            EXPECT_TRUE(file_text(at("key.der")) == key);  // not printed: it is a key
        }
        EXPECT_EQ(chown(dir().c_str(), geteuid(), getegid()), 0);
    }
    EXPECT_TRUE(file_text(certs.client.key) == key);
}

// The daemon's peak resident memory (VmHWM), in KiB.
long peak_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

json node_request(const std::string &url, const char *id)
{
    return {{"server", server_table(url, {{"timeout", 10000}})},
            {"server_node", {{"ns", "1"}, {"type", "1"}, {"id", id}}}};
}

// 8. A server of another implementation that sends a 64 MiB value whatever
// the client says it takes: the value fails with the reason, and the
// daemon's peak memory stays within a few MiB of a small value's.
TEST_F(held, a_huge_value_of_a_server_fails_within_the_message_bound)
{
    test_fs::temp_dir pki;
    e2e::server_process interop({"node", SOURCE_DIR "/tools/interop-server/server.js", "--port",
                                 std::to_string(e2e::free_port()), "--pki",
                                 pki.at("pki"), "--huge-string-mib", "64"});
    ASSERT_FALSE(interop.url().empty()) << interop.startup_error();
    const int pid = env().d->host_pid();
    e2e::timed_call small = call("test_server_node", node_request(interop.url(), "Demo.UInt32"));
    EXPECT_EQ(small.r.reply, e2e::ok_reply("{\n\t\"Body\": 4000000000\n}")) << small.r.out << small.r.reason;
    const long before = peak_kib(pid);
    e2e::timed_call huge = call("test_server_node", node_request(interop.url(), "Demo.Huge"));
    const long after = peak_kib(pid);
    EXPECT_EQ(huge.r.reply, e2e::error_reply()) << huge.r.out << huge.r.reason;
    EXPECT_NE(huge.r.reason.find("Demo.Huge"), std::string::npos) << huge.r.reason;
    EXPECT_NE(huge.r.reason.find("BadTcpMessageTooLarge"), std::string::npos) << huge.r.reason;
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 8 * 1024) << "peak " << before << " KiB, then " << after << " KiB";
    std::printf("peak resident memory: %ld KiB after a small value, %ld KiB after 64 MiB\n",
                before, after);
}

}  // namespace
