// Answers that a server should never send, from a crafted server on
// loopback, to the plug-in in stock rpcd, called with the ubus command. An
// answer that a connection cannot take ends the call's one connection
// attempt with a reason that names what was wrong with it, and an answer
// within the message limits that decodes into far more than its size fails
// on the call's memory budget: the daemon's peak memory rises less than the
// budget whatever the answer, and the budget's refusal is the reason of the
// one server whose answer went past it.
#include "support/crafted_answers.h"
#include "support/crafted_server.h"
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/fault_relay.h"

#include <gtest/gtest.h>
#include <open62541/types.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

constexpr size_t KiB = 1024, MiB = 1024 * KiB;
// The address sanitizer keeps freed blocks out of use for a while (its
// quarantine) and pads each one: there the daemon's resident memory says
// nothing of what the stack holds at once, which the budget bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peak_shows_the_budget = false;
#else
constexpr bool peak_shows_the_budget = true;
#endif
// What a chunk of the crafted server carries within the 64 KiB buffer.
constexpr size_t chunk_part = 65000;
using service = crafted_server::service;
using crafted::element;

e2e::daemons &daemon()
{
    static e2e::daemons d(e2e::daemons::host::rpcd, 4);
    return d;
}

json server_table(const std::string &url)
{
    return {{"url", url}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};
}

// The daemon's peak resident memory in KiB since the last reset of it.
long peak_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Starts the peak anew at the resident memory of now.
bool reset_peak(int pid)
{
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

struct crafted_case {
    std::string what;
    crafted_server::crafted_answer answer;
    const char *method;
    // What the reason names; empty: any reason, or an answer.
    std::string reason;
};

std::ostream &operator<<(std::ostream &o, const crafted_case &c)
{
    return o << c.what;
}

json request_for(const crafted_case &c, const std::string &url)
{
    if (std::string(c.method) == "test_server")
        return server_table(url);
    if (std::string(c.method) == "list_endpoints")
        return {{"url", url}, {"timeout", 5000}};
    json message = {{"server", server_table(url)}};
    if (std::string(c.method) == "test_server_node")
        message["server_node"] = {{"ns", "1"}, {"type", "1"}, {"id", "7"}};
    return message;
}

struct outcome {
    e2e::ubus_result r;
    size_t connections = 0;
    long peak_rise_kib = 0;
};

outcome run(const crafted_case &c)
{
    crafted_server server(c.answer);
    const int pid = daemon().host_pid();
    outcome o;
    EXPECT_TRUE(reset_peak(pid));
    const long before = peak_kib(pid);
    o.r = daemon().ubus({"-t", "30", "call", "opcua_client.rpc", c.method, request_for(c, server.url()).dump()});
    o.peak_rise_kib = peak_kib(pid) - before;
    o.connections = server.connections();
    return o;
}

class crafted_answers : public testing::TestWithParam<crafted_case> {
protected:
    void SetUp() override { ASSERT_TRUE(daemon().ready()) << daemon().startup_error(); }
    void TearDown() override { EXPECT_TRUE(daemon().alive()) << daemon().host_state(); }
};

TEST_P(crafted_answers, end_in_one_attempt_with_their_reason_and_within_the_budget)
{
    const crafted_case &c = GetParam();
    const outcome o = run(c);
    EXPECT_EQ(o.r.exit_code, 0) << o.r.err;
    EXPECT_LE(o.connections, 2u);
    if (peak_shows_the_budget) {
        EXPECT_LT(o.peak_rise_kib, long{16 * 1024}) << "peak rose by " << o.peak_rise_kib << " KiB";
    }
    if (!c.reason.empty()) {
        EXPECT_EQ(o.r.reply, e2e::error_reply()) << o.r.out;
        EXPECT_NE(o.r.reason.find(c.reason), std::string::npos) << o.r.reason;
    }
    std::printf("%s: %zu connection(s), peak +%ld KiB, reason: %s\n", c.what.c_str(), o.connections,
                o.peak_rise_kib, o.r.reason.c_str());
}

std::vector<crafted_case> cases()
{
    const std::string budget = "the server's answer needs more than 16 MiB";
    const std::string over_4_mib = "larger than 4 MiB, the most a connection takes (BadResponseTooLarge)";
    const std::string chunks = "more than 512 chunks, the most a connection takes";
    const std::string chunk_over_buffer = "larger than the connection's receive buffer";
    // As many endpoints as fit in 4 MiB: an endpoint list the stack takes,
    // which decodes into more than its size.
    const size_t endpoint_bytes =
        crafted::get_endpoints_response(2, 0).size() - crafted::get_endpoints_response(1, 0).size();
    const auto endpoints_within = static_cast<uint32_t>((4 * MiB - KiB) / endpoint_bytes);
    std::vector<crafted_case> v = {
        {"GetEndpoints_over_4_MiB", {service::get_endpoints, crafted::get_endpoints_response(1, 5 * MiB), chunk_part},
         "test_server", over_4_mib},
        {"GetEndpoints_in_2049_chunks_of_1_KiB",
         {service::get_endpoints, crafted::get_endpoints_response(1, 2049 * KiB), KiB}, "test_server", chunks},
        {"GetEndpoints_in_one_chunk_over_the_buffer",
         {service::get_endpoints, crafted::get_endpoints_response(1, 600 * KiB), 0}, "test_server",
         chunk_over_buffer},
        {"GetEndpoints_undecodable",
         {service::get_endpoints, crafted::undecodable_response(UA_NS0ID_GETENDPOINTSRESPONSE_ENCODING_DEFAULTBINARY), 0},
         "test_server", "(BadDecodingError)"},
        {"GetEndpoints_of_as_many_endpoints_as_fit_in_4_MiB",
         {service::get_endpoints, crafted::get_endpoints_response(endpoints_within, 0), chunk_part},
         "test_server", ""},
        // Taken whole by the connection, and more than one reply carries.
        {"GetEndpoints_listed_past_one_reply",
         {service::get_endpoints, crafted::get_endpoints_response(endpoints_within / 2, 0), chunk_part},
         "list_endpoints", "the answer is more than one ubus message carries (1 MiB)"},
        {"CreateSession_undecodable",
         {service::create_session, crafted::undecodable_response(UA_NS0ID_CREATESESSIONRESPONSE_ENCODING_DEFAULTBINARY), 0},
         "test_server", "(BadDecodingError)"},
        // The connect runs out of time waiting for the session.
        {"CreateSession_after_the_timeout", {service::create_session, {}, 0, std::chrono::milliseconds(8000)},
         "test_server", "within 5000 ms (BadTimeout)"},
        {"ActivateSession_over_4_MiB",
         {service::activate_session, crafted::get_endpoints_response(1, 5 * MiB), chunk_part}, "test_server",
         over_4_mib},
        {"Read_over_4_MiB", {service::read, crafted::read_response_of_array(element::boolean, 5'000'000), chunk_part},
         "test_server_node", over_4_mib},
        {"Browse_of_232789_references",
         {service::browse, crafted::browse_response_of_references(232789), chunk_part}, "browse_node", budget},
    };
    for (element e : {element::localized_text, element::data_value, element::variant, element::diagnostic_info})
        v.push_back({std::string("Read_of_4M_") + crafted::element_name(e),
                     {service::read, crafted::read_response_of_array(e, 4'000'000), chunk_part}, "test_server_node",
                     budget});
    // Four million Booleans decode into 4 MB, within the budget: whatever the
    // call then makes of them stays within it too.
    v.push_back({"Read_of_4M_Boolean", {service::read, crafted::read_response_of_array(element::boolean, 4'000'000), chunk_part},
                 "test_server_node", ""});
    return v;
}

INSTANTIATE_TEST_SUITE_P(rpcd, crafted_answers, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<crafted_case> &i) { return i.param.what; });

// ---- a group over two servers, one answering past the budget ---------------

// Long enough for the crafted server's 4 MB answer under the sanitizers.
constexpr int group_timeout_ms = 3000;

// One value of each server, named as the server, in the order given; the
// demo server's is its Int32.
json two_server_group(const std::vector<std::pair<std::string, std::string>> &values)
{
    json request = {{"group", {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
                               {"fail_mode", 0}, {"replacement", "FAILED"}}},
                    {"servers", json::array()},
                    {"server_nodes", json::array()},
                    {"group_values", json::array()}};
    for (const auto &[id, url] : values) {
        json server = server_table(url);
        server["id"] = id;
        server["timeout"] = group_timeout_ms;
        request["servers"].push_back(server);
        json node = e2e::node_table("Int32");
        node["node_id"] = id;
        node["server_id"] = id;
        request["server_nodes"].push_back(node);
        request["group_values"].push_back({{"name", id}, {"server_node", id}, {"prefix", "<"},
                                           {"postfix", ">"}, {"replacement", "?"}});
    }
    return request;
}

// The budget is the call's, and a group's servers are stepped together: the
// refusal is the one server's whose answer went past it, whichever value
// comes first. A server whose Read is never answered fails on its own
// timeout, while the other's answer is refused meanwhile.
TEST_F(crafted_answers, only_the_server_whose_answer_went_past_the_budget_is_named_for_it)
{
    const std::string budget = "the server's answer needs more than 16 MiB";
    e2e::demo_server demo;
    ASSERT_FALSE(demo.url().empty()) << demo.startup_error();
    fault_relay silent_read(e2e::port_of(demo.url()), fault_relay::action::silence);
    const std::string value = "<" + e2e::expected_json(*demo::find_node("Int32")) + ">";
    struct group_case {
        const char *what;
        std::string fine_url;  // the server beside the crafted one
        bool fine_first;
        std::string reply;
        std::string reason_start;
    };
    const group_case cases[] = {
        {"the other's Read unanswered, its value first", silent_read.url(), true, "[?,?]",
         "2 of 2 values failed, replacements shown: value 'other': "},
        {"the other's Read unanswered, the huge value first", silent_read.url(), false, "[?,?]",
         "2 of 2 values failed, replacements shown: value 'huge': " + budget},
        {"the other answering, its value first", demo.url(), true, "[" + value + ",?]",
         "1 of 2 values failed, replacements shown: value 'huge': " + budget},
    };
    for (const group_case &c : cases) {
        SCOPED_TRACE(c.what);
        crafted_server huge(
            {service::read, crafted::read_response_of_array(element::localized_text, 4'000'000),
             chunk_part});
        std::vector<std::pair<std::string, std::string>> values = {{"huge", huge.url()},
                                                                   {"other", c.fine_url}};
        if (c.fine_first)
            std::swap(values[0], values[1]);
        const e2e::ubus_result r = daemon().ubus(
            {"-t", "30", "call", "opcua_client.rpc", "test_value_group", two_server_group(values).dump()});
        EXPECT_EQ(r.reply, e2e::ok_reply(c.reply)) << r.out;
        EXPECT_EQ(r.reason.rfind(c.reason_start, 0), 0u) << r.reason;
        if (c.fine_first && c.fine_url == silent_read.url()) {
            EXPECT_EQ(r.reason.find(budget), std::string::npos) << r.reason;
            EXPECT_NE(r.reason.find("(BadTimeout)"), std::string::npos) << r.reason;
        }
    }
}

} // namespace
