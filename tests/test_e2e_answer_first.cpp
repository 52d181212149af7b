// The caller has its answer before the plug-in closes the sessions it
// opened: a server that never answers CloseSession (a relay swallows it)
// holds up the host for the timeout, never the caller, through the real
// ubus command and both hosts.
#include "support/daemons.h"
#include "support/demo_server_fixture.h"
#include "support/e2e.h"
#include "support/fault_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>

using nlohmann::json;

namespace {

// The close waits out this timeout; the caller waits far less.
constexpr int close_timeout_ms = 3000;
const char *const caller_wait_s = "1";

json server_table(const std::string &url)
{
    return {{"url", url}, {"timeout", close_timeout_ms}, {"identity", 0}, {"security_mode", 0}};
}

json request_of(const std::string &method, const std::string &url)
{
    if (method == "test_server")
        return server_table(url);
    json server = server_table(url);
    server["id"] = "s";
    json node = {{"node_id", "n"}, {"server_id", "s"}, {"ns", "1"}, {"type", "0"}, {"id", "1001"}};
    json request = {{"group", {{"prefix", "["}, {"postfix", "]"}, {"fail_mode", 0}}}};
    request["servers"] = json::array({server});
    request["server_nodes"] = json::array({node});
    request["group_values"] = json::array({json{{"server_node", "n"}}});
    return request;
}

using host_and_method = std::tuple<e2e::daemons::host, std::string>;

class answer_first : public testing::TestWithParam<host_and_method> {};

TEST_P(answer_first, before_a_close_that_is_never_answered)
{
    const auto &[host, method] = GetParam();
    demo_server_fixture server;
    fault_relay relay(server.port(), fault_relay::action::silence, nullptr,
                      fault_relay::request::close_session);
    e2e::daemons d(host, 1);
    ASSERT_TRUE(d.ready()) << d.startup_error();
    e2e::ubus_result r = d.ubus({"-t", caller_wait_s, "call", "opcua_client.rpc", method,
                                 request_of(method, relay.url()).dump()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.reply.value("error", -1), 0) << r.out << d.host_stderr();
    // The close is asked for after the answer (up to 5 s, looked at often).
    for (int i = 0; i < 500 && relay.reads() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(relay.reads(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    calls, answer_first,
    testing::Combine(testing::Values(e2e::daemons::host::rpc_host, e2e::daemons::host::rpcd),
                     testing::Values("test_server", "test_value_group")),
    [](const auto &info) {
        return std::string(e2e::host_name(std::get<0>(info.param))) + "_" + std::get<1>(info.param);
    });

}  // namespace
