// Faults of the server while the plug-in's methods talk to it, with the
// project's server in this process: it stops in the middle of a group, closes
// the sessions between values, accepts and never answers, resets the
// connection, answers with a 4 MiB text. Every call answers as its method
// says, within the configured timeouts, whatever the server does.
#include "support/demo_server_fixture.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/fault_relay.h"
#include "support/log_capture.h"
#include "support/plugin_loader.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

// Short, so that a server that never answers costs little; loopback needs
// less. Under valgrind the plug-in and the in-process servers run tens of
// times slower, and a group's connects, a renewal and its reads no longer fit
// in it: scripts/valgrind.sh sets FAULTS_TIMEOUT_MS.
const int short_timeout_ms = [] {
    const char *stretched = std::getenv("FAULTS_TIMEOUT_MS");
    return stretched ? std::atoi(stretched) : 500;
}();
// Encoding and moving 4 MiB takes its time, under valgrind above all.
constexpr int large_timeout_ms = 30000;

test_plugin::plugin &loaded()
{
    static test_plugin::plugin p(7);
    return p;
}

std::string text_of(const char *node)
{
    return e2e::expected_json(*demo::find_node(node));
}

json server_table(const std::string &url, int timeout = short_timeout_ms)
{
    return {{"url", url}, {"timeout", timeout}, {"identity", 0}, {"security_mode", 0}};
}

// One value read through each (server id, node name), in order, framed as
// <TEXT> with ? as replacement; the group is [..,..] and fails to FAILED.
json group_request(int fail_mode, const std::map<std::string, std::string> &servers,
                   const std::vector<std::pair<std::string, const char *>> &values,
                   int timeout = short_timeout_ms)
{
    json request = {{"group", {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
                               {"fail_mode", fail_mode}, {"replacement", "FAILED"}}},
                    {"servers", json::array()},
                    {"server_nodes", json::array()},
                    {"group_values", json::array()}};
    for (const auto &[id, url] : servers) {
        json server = server_table(url, timeout);
        server["id"] = id;
        request["servers"].push_back(server);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        json node = e2e::node_table(values[i].second);
        node["node_id"] = "n" + std::to_string(i);
        node["server_id"] = values[i].first;
        request["server_nodes"].push_back(node);
        request["group_values"].push_back({{"server_node", node["node_id"]},
                                           {"prefix", "<"},
                                           {"postfix", ">"},
                                           {"replacement", "?"}});
    }
    return request;
}

std::string framed(const char *node)
{
    return "<" + text_of(node) + ">";
}

json node_request(const std::string &url, const char *node, int timeout = short_timeout_ms)
{
    return {{"server", server_table(url, timeout)}, {"server_node", e2e::node_table(node)}};
}

json value_request(const std::string &url, const char *node, int timeout = short_timeout_ms)
{
    return {{"group_value", {{"prefix", "T="}, {"postfix", ";"}, {"replacement", "n/a"}}},
            {"server", server_table(url, timeout)},
            {"server_node", e2e::node_table(node)}};
}

void expect_reply(const test_plugin::call_result &r, const json &reply)
{
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.replies.size(), 1u) << r.log;
    EXPECT_EQ(r.replies[0], reply) << r.log;
}

// ---- the server goes away, or its sessions do, between values --------------

// A group over two servers: s1 holds the first value, s2 (behind the relay)
// the other two, which one Read request of s2 carries.
json two_server_group(int fail_mode, const std::string &s1, const std::string &s2,
                      int timeout = short_timeout_ms)
{
    return group_request(fail_mode, {{"s1", s1}, {"s2", s2}},
                         {{"s1", "Int32"}, {"s2", "Boolean"}, {"s2", "Double"}}, timeout);
}

struct mode_case {
    int fail_mode;
    std::string output;
};

std::string mode_name(const testing::TestParamInfo<mode_case> &info)
{
    return "mode_" + std::to_string(info.param.fail_mode);
}

std::ostream &operator<<(std::ostream &os, const mode_case &c)
{
    return os << "fail mode " << c.fail_mode;
}

class server_stops_mid_group : public testing::TestWithParam<mode_case> {};

// The group's servers are asked at the same time: the one that stops is a
// server of its own, so that s1's answer is not caught in its fall.
TEST_P(server_stops_mid_group, the_values_after_fail_as_the_fail_mode_says)
{
    demo_server_fixture first;
    demo_server_fixture stopping;
    fault_relay relay(stopping.port(), fault_relay::action::forward,
                      [&stopping] { stopping.stop(); });
    json request = two_server_group(GetParam().fail_mode, first.url(), relay.url());
    test_plugin::call_result r = loaded().call("test_value_group", request);
    expect_reply(r, e2e::ok_reply(GetParam().output));
    EXPECT_EQ(relay.reads(), 1u);
    // And the server is gone for the next call too.
    expect_reply(loaded().call("test_server", server_table(stopping.url())), e2e::error_reply());
}

INSTANTIATE_TEST_SUITE_P(modes, server_stops_mid_group,
                         testing::Values(mode_case{0, "[" + framed("Int32") + ",?,?]"},
                                         mode_case{1, "FAILED"},
                                         mode_case{2, "[" + framed("Int32") + ",?,?]"}),
                         mode_name);

TEST(faults, sessions_closed_between_values_are_opened_again_once)
{
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::forward,
                      [&server] { server.close_all_sessions(); });
    // Nothing here waits for a timeout: a long one, since each server's
    // counts from the call's start, and a slow build (valgrind) takes the
    // short one for the first server's session alone.
    test_plugin::call_result r = loaded().call(
        "test_value_group", two_server_group(1, server.url(), relay.url(), large_timeout_ms));
    expect_reply(r, e2e::ok_reply("[" + framed("Int32") + "," + framed("Boolean") + "," +
                                  framed("Double") + "]"));
    EXPECT_EQ(relay.reads(), 2u);  // the refused one and the one after the new session
    EXPECT_NE(r.log.find("expired session, forcing connection reset"), std::string::npos) << r.log;
}

TEST(faults, a_closed_session_is_opened_again_for_a_single_value)
{
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::forward,
                      [&server] { server.close_all_sessions(); });
    expect_reply(loaded().call("test_server_node", node_request(relay.url(), "Int32")),
                 e2e::ok_reply(text_of("Int32")));
}

// ---- a server that accepts and never answers -------------------------------

class silent_read : public testing::TestWithParam<mode_case> {};

// The session is there; the Read request is never answered and ends after
// the server's timeout.
TEST_P(silent_read, ends_after_the_timeout_and_fails_as_the_fail_mode_says)
{
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::silence);
    json request = two_server_group(GetParam().fail_mode, server.url(), relay.url());
    expect_reply(loaded().call("test_value_group", request), e2e::ok_reply(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(modes, silent_read,
                         testing::Values(mode_case{0, "[" + framed("Int32") + ",?,?]"},
                                         mode_case{1, "FAILED"},
                                         mode_case{2, "[" + framed("Int32") + ",?,?]"}),
                         mode_name);

class silent_listener : public testing::TestWithParam<mode_case> {};

// Not even the connection is answered: each value's own attempt ends after the timeout.
TEST_P(silent_listener, every_value_waits_its_timeout_and_the_group_fails_as_its_mode_says)
{
    silent_server silent;
    json request = group_request(GetParam().fail_mode, {{"s1", silent.url()}},
                                 {{"s1", "Int32"}, {"s1", "Boolean"}});
    expect_reply(loaded().call("test_value_group", request), e2e::ok_reply(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(modes, silent_listener,
                         testing::Values(mode_case{0, "[?,?]"}, mode_case{1, "FAILED"},
                                         mode_case{2, "FAILED"}),
                         mode_name);

TEST(faults, single_calls_to_a_silent_listener_end_after_the_timeout)
{
    silent_server silent;
    expect_reply(loaded().call("test_server", server_table(silent.url())), e2e::error_reply());
    expect_reply(loaded().call("test_server_node", node_request(silent.url(), "Int32")),
                 e2e::error_reply());
    expect_reply(loaded().call("test_value", value_request(silent.url(), "Int32")),
                 e2e::ok_reply("n/a"));
}

TEST(faults, a_silent_read_fails_single_calls)
{
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::silence);
    expect_reply(loaded().call("test_server_node", node_request(relay.url(), "Int32")),
                 e2e::error_reply());
    expect_reply(loaded().call("test_value", value_request(relay.url(), "Int32")),
                 e2e::ok_reply("n/a"));
}

// ---- resets ------------------------------------------------------------------

TEST(faults, a_listener_that_resets_every_connection)
{
    silent_server resetting(silent_server::behaviour::reset);
    expect_reply(loaded().call("test_server", server_table(resetting.url())), e2e::error_reply());
    expect_reply(loaded().call("test_server_node", node_request(resetting.url(), "Int32")),
                 e2e::error_reply());
    expect_reply(loaded().call("test_value", value_request(resetting.url(), "Int32")),
                 e2e::ok_reply("n/a"));
    json group = group_request(0, {{"s1", resetting.url()}}, {{"s1", "Int32"}, {"s1", "Boolean"}});
    expect_reply(loaded().call("test_value_group", group), e2e::ok_reply("[?,?]"));
}

TEST(faults, a_connection_reset_at_the_read)
{
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::reset);
    expect_reply(loaded().call("test_value_group", two_server_group(0, server.url(), relay.url())),
                 e2e::ok_reply("[" + framed("Int32") + ",?,?]"));
}

// A second value fails with the first one's connection, never with one of its own.
TEST(faults, a_server_that_cannot_be_reached_is_tried_once_per_call)
{
    for (auto behaviour : {silent_server::behaviour::silent, silent_server::behaviour::reset}) {
        silent_server dead(behaviour);
        std::vector<std::pair<std::string, const char *>> values(20, {"s1", "Int32"});
        test_plugin::call_result r =
            loaded().call("test_value_group", group_request(0, {{"s1", dead.url()}}, values));
        std::string output = "[?";
        for (int i = 1; i < 20; ++i)
            output += ",?";
        expect_reply(r, e2e::ok_reply(output + "]"));
        // One connection for the silent one. After a reset the stack itself
        // tries the address again until the timeout, as often as time allows:
        // the lines show that no value made an attempt of its own.
        if (behaviour == silent_server::behaviour::silent) {
            EXPECT_EQ(dead.accepted(), 1u);
        }
        EXPECT_EQ(test_log::count(r.log, "not reached in this read: value not read"), 19u);
    }
}

// The connection goes at the first Read of the server; the session is
// renewed once and every value still read.
TEST(faults, a_connection_reset_once_mid_group_is_renewed_and_every_value_read)
{
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::reset_once);
    test_plugin::call_result r =
        loaded().call("test_value_group", two_server_group(0, server.url(), relay.url()));
    expect_reply(r, e2e::ok_reply("[" + framed("Int32") + "," + framed("Boolean") + "," +
                                  framed("Double") + "]"));
    EXPECT_EQ(relay.reads(), 2u);
    EXPECT_TRUE(test_log::in_order(r.log, {"read failed (", "renewing the session"})) << r.log;
}

// ---- a 4 MiB value -----------------------------------------------------------

class large_value : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<demo_server_fixture>(); }
    static void TearDownTestSuite() { server_.reset(); }
    static std::string url() { return server_->url(); }
    static json large_node_request()
    {
        return node_request(url(), "LargeString", large_timeout_ms);
    }
    static json large_value_request()
    {
        return value_request(url(), "LargeString", large_timeout_ms);
    }
    void TearDown() override { loaded().reply_status(0); }

private:
    static std::unique_ptr<demo_server_fixture> server_;
};

std::unique_ptr<demo_server_fixture> large_value::server_;

// ubus carries messages up to 1 MiB: a text beyond that is answered as a
// failure, never left without an answer, whatever the method.
TEST_F(large_value, a_text_beyond_what_ubus_carries_is_answered_error)
{
    const std::pair<const char *, json> calls[] = {
        {"test_server_node", large_node_request()},
        {"test_value", large_value_request()},
        {"test_value_group", group_request(0, {{"s1", url()}}, {{"s1", "LargeString"}},
                                           large_timeout_ms)},
    };
    for (const auto &[method, request] : calls) {
        test_plugin::call_result r = loaded().call(method, request);
        EXPECT_EQ(r.status, 0) << method;
        ASSERT_EQ(r.replies.size(), 1u) << method;
        EXPECT_EQ(r.replies[0], e2e::error_reply()) << method;
        EXPECT_NE(r.log.find("is more than ubus carries"), std::string::npos) << method;
    }
}

// Five such values are one answer of 20 MiB, more than the 4 MiB a
// connection takes: each value fails for it, and nothing of the answer is
// kept.
TEST_F(large_value, an_answer_over_what_a_connection_takes_fails_its_values)
{
    std::vector<std::pair<std::string, const char *>> five(5, {"s1", "LargeString"});
    test_plugin::call_result r = loaded().call(
        "test_value_group", group_request(0, {{"s1", url()}}, five, large_timeout_ms));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.replies.size(), 1u);
    EXPECT_EQ(r.replies[0], e2e::ok_reply("[?,?,?,?,?]"));
    EXPECT_NE(r.log.find("BadResponseTooLarge"), std::string::npos);
}

TEST_F(large_value, a_reply_that_cannot_be_sent_ends_the_call_with_status_1)
{
    loaded().reply_status(UBUS_STATUS_CONNECTION_FAILED);
    test_plugin::call_result r = loaded().call("test_value", large_value_request());
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.replies.size(), 1u);  // tried once, complete
    EXPECT_NE(r.log.find("ubus_send_reply() failure"), std::string::npos);
}

}  // namespace
