// A value group over several servers through the real daemons: its servers
// are opened, read and closed at the same time, and what comes back is as
// when they were asked one after another: the values in the group's order,
// each fail mode, each reason, a server that refuses, resets or never
// answers, or answers its HEL with a HEL and never closes, bounded by the
// call's deadline while the others answer.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/fault_relay.h"
#include "support/held_call.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
using std::chrono::milliseconds;

namespace {

using e2e::close_allowance;
using e2e::margin;
using e2e::timeout_ms;

// Three demo servers, each behind a relay that counts every request of its
// clients, and the daemons.
struct environment {
    std::vector<std::unique_ptr<e2e::demo_server>> servers;
    std::vector<std::unique_ptr<fault_relay>> relays;
    std::unique_ptr<e2e::daemons> rpcd;
    std::unique_ptr<e2e::daemons> rpc_host;

    environment()
    {
        for (int i = 0; i < 3; ++i) {
            servers.push_back(std::make_unique<e2e::demo_server>());
            if (!servers.back()->url().empty())
                relays.push_back(std::make_unique<fault_relay>(
                    e2e::port_of(servers.back()->url()), fault_relay::action::forward, nullptr,
                    fault_relay::request::any));
        }
        rpcd = std::make_unique<e2e::daemons>(e2e::daemons::host::rpcd, 4);
        rpc_host = std::make_unique<e2e::daemons>(e2e::daemons::host::rpc_host, 4);
    }
    const e2e::daemons &of(e2e::daemons::host h) const
    {
        return h == e2e::daemons::host::rpcd ? *rpcd : *rpc_host;
    }
};

environment &env()
{
    static environment e;
    return e;
}

// One call, and when it was answered; returns once the daemon serves the
// next caller, after the call's sessions have closed.
e2e::timed_call call(const std::string &method, const json &request,
                     e2e::daemons::host h = e2e::daemons::host::rpcd)
{
    return e2e::call_then_next(env().of(h), h, method, request);
}

json server_table(const std::string &id, const std::string &url)
{
    return {{"id", id}, {"url", url}, {"timeout", timeout_ms}, {"identity", 0},
            {"security_mode", 0}};
}

// One value of a group: named as its node, read from server_id.
struct group_value {
    std::string name;
    std::string server_id;
    const char *node;
};

// The servers in the order given (not the values' order), the values in theirs.
json group_request(int fail_mode, const std::vector<std::pair<std::string, std::string>> &servers,
                   const std::vector<group_value> &values)
{
    json request = {{"group", {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
                               {"fail_mode", fail_mode}, {"replacement", "FAILED"}}},
                    {"servers", json::array()},
                    {"server_nodes", json::array()},
                    {"group_values", json::array()}};
    for (const auto &[id, url] : servers)
        request["servers"].push_back(server_table(id, url));
    for (const group_value &v : values) {
        json node = e2e::node_table(v.node);
        node["node_id"] = v.name;
        node["server_id"] = v.server_id;
        request["server_nodes"].push_back(node);
        request["group_values"].push_back({{"name", v.name},
                                           {"server_node", v.name},
                                           {"prefix", "<"},
                                           {"postfix", ">"},
                                           {"replacement", "?"}});
    }
    return request;
}

std::string framed(const char *node)
{
    return "<" + e2e::expected_json(*demo::find_node(node)) + ">";
}

std::string relay_url(size_t i)
{
    return env().relays.at(i)->url();
}

size_t requests_seen(size_t i)
{
    return env().relays.at(i)->reads();
}

class with_daemons : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto &s : env().servers)
            ASSERT_FALSE(s->url().empty()) << s->startup_error();
        ASSERT_TRUE(env().rpcd->ready()) << env().rpcd->startup_error();
        ASSERT_TRUE(env().rpc_host->ready()) << env().rpc_host->startup_error();
    }
    void TearDown() override
    {
        EXPECT_TRUE(env().rpcd->alive()) << env().rpcd->host_state();
        EXPECT_TRUE(env().rpc_host->alive()) << env().rpc_host->host_state();
    }
};

class group_servers : public with_daemons,
                      public testing::WithParamInterface<e2e::daemons::host> {};

// The values' order is neither the servers' order nor grouped by server;
// each server is asked what it holds in as many requests as a group over
// it alone takes (one Read for all its values), later calls as first ones.
TEST_P(group_servers, values_come_in_the_groups_order_from_three_servers)
{
    const std::vector<group_value> values = {
        {"a1", "a", "Int32"}, {"b1", "b", "Boolean"}, {"c1", "c", "Double"}, {"a2", "a", "Double"},
        {"c2", "c", "Int32"}};
    const json three = group_request(
        0, {{"c", relay_url(2)}, {"a", relay_url(0)}, {"b", relay_url(1)}}, values);
    const json alone = group_request(0, {{"a", relay_url(0)}}, {values[0], values[3]});
    const std::string expected = "[" + framed("Int32") + "," + framed("Boolean") + "," +
                                 framed("Double") + "," + framed("Double") + "," +
                                 framed("Int32") + "]";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first calls" : "later calls");
        size_t before = requests_seen(0);
        e2e::timed_call one = call("test_value_group", alone, GetParam());
        EXPECT_EQ(one.r.reply, e2e::ok_reply("[" + framed("Int32") + "," + framed("Double") + "]"))
            << one.r.out << one.r.reason;
        const size_t of_one = requests_seen(0) - before;

        std::vector<size_t> seen;
        for (size_t i = 0; i < 3; ++i)
            seen.push_back(requests_seen(i));
        e2e::timed_call all = call("test_value_group", three, GetParam());
        EXPECT_EQ(all.r.reply, e2e::ok_reply(expected)) << all.r.out;
        EXPECT_EQ(all.r.reason, "");
        // In the first round b and c are new to the daemon as a was to the
        // group over it alone; a was not new to the group over three.
        for (size_t i = round == 0 ? 1 : 0; i < 3; ++i)
            EXPECT_EQ(requests_seen(i) - seen[i], of_one) << "server " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(hosts, group_servers,
                         testing::Values(e2e::daemons::host::rpcd, e2e::daemons::host::rpc_host),
                         [](const auto &info) {
                             return std::string(e2e::host_name(info.param));
                         });

// ---- one of three servers fails --------------------------------------------

enum class fault { refused, reset, silent, echo };

const char *fault_name(fault f)
{
    switch (f) {
    case fault::refused: return "refused";
    case fault::reset: return "reset";
    case fault::silent: return "silent";
    case fault::echo: return "echo";
    }
    return "";
}

// A server that fails as f says, for the whole suite.
const std::string &faulty_url(fault f)
{
    static const std::string refused = e2e::unused_url();
    static silent_server reset(silent_server::behaviour::reset);
    static silent_server silent(silent_server::behaviour::silent);
    static silent_server echo(silent_server::behaviour::echo);
    static const std::string reset_url = reset.url();
    static const std::string silent_url = silent.url();
    static const std::string echo_url = echo.url();
    switch (f) {
    case fault::refused: return refused;
    case fault::reset: return reset_url;
    case fault::silent: return silent_url;
    case fault::echo: return echo_url;
    }
    return refused;
}

// What the faulty server's value gives as its cause when it is read alone
// (test_value): the group names the same, under the value's label.
const std::string &cause_alone(fault f)
{
    static std::map<fault, std::string> causes;
    auto found = causes.find(f);
    if (found != causes.end())
        return found->second;
    const json request = {
        {"group_value", {{"prefix", "<"}, {"postfix", ">"}, {"replacement", "?"}}},
        {"server", server_table("b", faulty_url(f))},
        {"server_node", e2e::node_table("Boolean")}};
    e2e::timed_call t = call("test_value", request);
    EXPECT_EQ(t.r.reply, e2e::ok_reply("?")) << t.r.out;
    const std::string shown = "replacement shown: ";
    std::string cause = t.r.reason.rfind(shown, 0) == 0 ? t.r.reason.substr(shown.size()) : "";
    EXPECT_FALSE(cause.empty()) << t.r.reason;
    return causes.emplace(f, cause).first->second;
}

// A reset comes while the connection opens or just after: the stack names
// it BadConnectionRejected or BadConnectionClosed as it comes, alone as in
// a group. What the reason says beside that status is compared.
std::string comparable(fault f, const std::string &reason)
{
    if (f != fault::reset)
        return reason;
    const size_t status = reason.rfind(" (Bad");
    return status == std::string::npos ? reason : reason.substr(0, status);
}

struct failing_case {
    fault f;
    int fail_mode;
};

class one_server_fails : public with_daemons, public testing::WithParamInterface<failing_case> {};

TEST_P(one_server_fails, the_others_answer_and_its_value_fails_as_alone)
{
    const failing_case c = GetParam();
    const std::string cause = cause_alone(c.f);
    const json request = group_request(
        c.fail_mode, {{"c", relay_url(2)}, {"b", faulty_url(c.f)}, {"a", relay_url(0)}},
        {{"a1", "a", "Int32"}, {"b1", "b", "Boolean"}, {"c1", "c", "Double"}, {"a2", "a", "Double"}});
    e2e::timed_call t = call("test_value_group", request);
    const std::string read_as_far =
        "[" + framed("Int32") + ",?," + framed("Double") + "," + framed("Double") + "]";
    const std::string reason = c.fail_mode == 1
                                   ? "group failed (fail mode any, stopped at value 2 of 4): value 'b1': "
                                   : "1 of 4 values failed, replacements shown: value 'b1': ";
    EXPECT_EQ(t.r.reply, e2e::ok_reply(c.fail_mode == 1 ? "FAILED" : read_as_far)) << t.r.out;
    EXPECT_EQ(comparable(c.f, t.r.reason), comparable(c.f, reason + cause));
    EXPECT_LT(t.answered, milliseconds(timeout_ms) + margin);
    // Whatever the peer does with the close, the sockets go by then.
    EXPECT_LT(t.held, milliseconds(timeout_ms) + close_allowance + margin);
}

std::vector<failing_case> failing_cases()
{
    std::vector<failing_case> cases;
    for (fault f : {fault::refused, fault::reset, fault::silent, fault::echo})
        for (int mode : {0, 1, 2})
            cases.push_back({f, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(cases, one_server_fails, testing::ValuesIn(failing_cases()),
                         [](const auto &info) {
                             return std::string(fault_name(info.param.f)) + "_mode_" +
                                    std::to_string(info.param.fail_mode);
                         });

// Every server failing: fail mode all fails the group with the first
// value's cause, in the group's order, whichever server gave up first.
TEST_F(with_daemons, all_servers_failing_give_the_first_values_cause)
{
    const json request = group_request(
        2, {{"s", faulty_url(fault::silent)}, {"r", faulty_url(fault::refused)}},
        {{"s1", "s", "Int32"}, {"r1", "r", "Boolean"}});
    e2e::timed_call t = call("test_value_group", request);
    EXPECT_EQ(t.r.reply, e2e::ok_reply("FAILED")) << t.r.out;
    EXPECT_EQ(t.r.reason, "group failed (fail mode all, 2 of 2 values failed): value 's1': " +
                              cause_alone(fault::silent));
    EXPECT_LT(t.answered, milliseconds(timeout_ms) + margin);
}

// Fail mode any stops at the first value that fails: a silent server whose
// values come after it is not waited for.
TEST_F(with_daemons, fail_mode_any_does_not_wait_for_a_server_after_the_failure)
{
    const json request = group_request(
        1, {{"a", relay_url(0)}, {"s", faulty_url(fault::silent)}},
        {{"a1", "a", "Int32"}, {"folder", "a", "Demo"}, {"s1", "s", "Boolean"}});
    e2e::timed_call t = call("test_value_group", request);
    EXPECT_EQ(t.r.reply, e2e::ok_reply("FAILED")) << t.r.out;
    EXPECT_EQ(t.r.reason.rfind("group failed (fail mode any, stopped at value 2 of 3): value 'folder': ",
                               0),
              0u)
        << t.r.reason;
    EXPECT_LT(t.answered, milliseconds(timeout_ms));
}

}  // namespace
