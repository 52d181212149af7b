// The round trips that each method waits for before its answer, counted by a
// relay in front of the demo server, through stock rpcd on the real ubusd and
// the real ubus command: a later call goes straight to its session on the
// endpoint it learnt (no FindServers, no GetEndpoints), and a first call
// takes the endpoints from the dialled server (GetEndpoints, no FindServers):
// each at the least the protocol allows. Behind a relay, where the server
// names another URL than the one dialled, the session opens on the dialled
// connection all the same.
#include "support/daemons.h"
#include "support/demo_server_fixture.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/fault_relay.h"
#include "support/interop_server.h"
#include "support/round_trips.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Each request waits this long in the relay, so that requests sent together
// are all in before the first is answered, whatever the machine's load.
constexpr std::chrono::milliseconds held{50};
constexpr int later_calls = 2;

e2e::daemons &daemons()
{
    static e2e::daemons d(e2e::daemons::host::rpcd, 1);
    return d;
}

json server_table(const std::string &url)
{
    return {{"url", url}, {"timeout", 10000}, {"identity", 0}, {"security_mode", 0}};
}

json read_request(const std::string &url)
{
    return {{"server", server_table(url)}, {"server_node", e2e::node_table("Int32")}};
}

json value_request(const std::string &url)
{
    json request = read_request(url);
    request["group_value"] = {{"prefix", "v="}, {"postfix", ";"}, {"replacement", "?"}};
    return request;
}

json group_request(const std::string &url)
{
    json server = server_table(url);
    server["id"] = "s";
    json nodes = json::array(), values = json::array();
    for (const char *name : {"Int32", "Double", "String"}) {
        json node = e2e::node_table(name);
        node["node_id"] = name;
        node["server_id"] = "s";
        nodes.push_back(node);
        values.push_back({{"server_node", name}, {"prefix", "<"}, {"postfix", ">"}});
    }
    return {{"group", {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"}, {"fail_mode", 0}}},
            {"servers", json::array({server})},
            {"server_nodes", nodes},
            {"group_values", values}};
}

// The Objects folder: objects only, each with children of its own (what the
// server keeps of their further references goes with the close).
json objects_browse_request(const std::string &url)
{
    return {{"server", server_table(url)}};
}

// The object "Bench": a folder of 100 Double variables.
json bench_browse_request(const std::string &url)
{
    return {{"server", server_table(url)},
            {"server_node", {{"name", "Bench"}, {"ns", "1"}, {"type", "0"}, {"id", "1002"}}}};
}

// The object "Demo": a folder of variables of every kind, two of whose data
// types (Number, BaseDataType) are abstract: the stack's tables do not
// name them, their names are read from the server.
json demo_browse_request(const std::string &url)
{
    return {{"server", server_table(url)}, {"server_node", e2e::node_table("Demo")}};
}

json endpoints_request(const std::string &url)
{
    return {{"url", url}, {"timeout", 10000}};
}

struct method_case {
    const char *label;
    const char *method;
    json (*request)(const std::string &url);
    // The least the protocol allows once the endpoint is known: a later call.
    std::size_t least_later;
    // A first call asks the dialled server for its endpoints (GetEndpoints).
    std::size_t least_first;
};

class round_trips : public testing::TestWithParam<method_case> {
protected:
    void SetUp() override { ASSERT_TRUE(daemons().ready()) << daemons().startup_error(); }

    // One call through the relay. The path makes the URL one that the
    // daemon has not met before, even where a relay's port was an earlier one's.
    void call(const method_case &c, const fault_relay &relay) const
    {
        const std::string url = relay.url() + "/" + c.label;
        e2e::ubus_result r = daemons().ubus({"call", "opcua_client.rpc", c.method, c.request(url).dump()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.reply.value("error", -1), 0) << r.out << r.reason;
    }
};

TEST_P(round_trips, first_and_later_calls_at_the_least)
{
    const method_case &c = GetParam();
    demo_server_fixture server;
    // A relay of its own, the first call through it a first.
    fault_relay relay(server.port(), fault_relay::action::delay, nullptr, fault_relay::request::any,
                      0, held);

    call(c, relay);
    std::size_t first = relay.connections().size();
    const std::size_t first_trips = round_trips_to_answer(relay.connections(), 0);
    EXPECT_EQ(first_trips, c.least_first) << describe(relay.connections(), 0);
    EXPECT_EQ(count_of(relay.connections(), 0, "FindServers"), 0u) << describe(relay.connections(), 0);

    for (int i = 0; i < later_calls; ++i) {
        call(c, relay);
        const std::vector<relayed_connection> seen = relay.connections();
        const std::size_t trips = round_trips_to_answer(seen, first);
        EXPECT_EQ(trips, c.least_later) << describe(seen, first);
        EXPECT_EQ(count_of(seen, first, "FindServers"), 0u) << describe(seen, first);
        first = seen.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    methods, round_trips,
    testing::Values(method_case{"test_server", "test_server", server_table, 4, 5},
                    method_case{"test_server_node", "test_server_node", read_request, 5, 6},
                    method_case{"test_value", "test_value", value_request, 5, 6},
                    method_case{"test_value_group", "test_value_group", group_request, 5, 6},
                    method_case{"browse_node_of_objects", "browse_node", objects_browse_request, 6, 7},
                    method_case{"browse_node_of_doubles", "browse_node", bench_browse_request, 6, 7},
                    method_case{"browse_node_naming_types", "browse_node", demo_browse_request, 7, 8},
                    method_case{"list_endpoints", "list_endpoints", endpoints_request, 3, 3}),
    [](const auto &info) { return std::string(info.param.label); });

std::uint16_t port_of(const std::string &url)
{
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// The interoperability server names its endpoints by the machine's host name
// and its own port, neither of which is the relay's 127.0.0.1 and port.
TEST(round_trips_behind_a_relay, a_first_call_opens_its_session_on_the_dialled_connection)
{
    ASSERT_TRUE(daemons().ready()) << daemons().startup_error();
    interop_server server;
    ASSERT_TRUE(server.startup_error().empty()) << server.startup_error();
    fault_relay relay(port_of(server.url()), fault_relay::action::delay, nullptr,
                      fault_relay::request::any, 0, held);

    e2e::ubus_result r = daemons().ubus(
        {"call", "opcua_client.rpc", "test_server", server_table(relay.url()).dump()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.reply.value("error", -1), 0) << r.out << r.reason;

    const std::vector<relayed_connection> seen = relay.connections();
    EXPECT_EQ(round_trips_to_answer(seen, 0), 5u) << describe(seen, 0);
    EXPECT_EQ(count_of(seen, 0, "FindServers"), 0u) << describe(seen, 0);
    EXPECT_EQ(count_of(seen, 0, "HEL"), 1u) << describe(seen, 0);
}

}  // namespace
