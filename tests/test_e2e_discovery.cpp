// list_endpoints and browse_node through the real ubus command, on stock rpcd
// with the OpenWrt plug-in and on rpc-host with the vendor's, against the
// demo server (with its certificate, so every security mode) and the
// interoperability server: the endpoints listed are those the server tells
// a plain client, with the thumbprint openssl makes of its certificate;
// browsing from the Objects folder reaches the demo nodes, and every node id
// that comes back reads when pasted into test_server_node.
#include "support/certs.h"
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/interop_server.h"
#include "support/process.h"
#include "support/silent_server.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace {

using nlohmann::json;
using host = e2e::daemons::host;

const std::string object_name = "opcua_client.rpc";
const std::string demo_user = "operator";
const std::string demo_password = "Disc-9d2e";

e2e::daemons &daemons_of(host h)
{
    static std::map<host, std::unique_ptr<e2e::daemons>> started;
    std::unique_ptr<e2e::daemons> &d = started[h];
    if (!d)
        d = std::make_unique<e2e::daemons>(h, 1);
    return *d;
}

e2e::demo_server &demo()
{
    const test_certs::cert_set &certs = test_certs::certificates();
    static e2e::demo_server s({"--certificate", certs.server.certificate, "--key", certs.server.key,
                               "--user", demo_user + ":" + demo_password});
    return s;
}

interop_server &interop()
{
    static interop_server s;
    return s;
}

// What one endpoint is, for comparing lists: mode, policy, URL, certificate.
using endpoint_key = std::tuple<int, std::string, std::string, std::string>;

// The endpoints as a plain client of the stack is told them, in the plug-in's
// numbering.
std::set<endpoint_key> offered(const std::string &url)
{
    UA_Client *client = UA_Client_new();
    UA_ClientConfig *config = UA_Client_getConfig(client);
    UA_ClientConfig_setDefault(config);
    config->timeout = 10000;
    size_t n = 0;
    UA_EndpointDescription *eps = nullptr;
    UA_StatusCode status = UA_Client_getEndpoints(client, url.c_str(), &n, &eps);
    std::set<endpoint_key> keys;
    for (size_t i = 0; status == UA_STATUSCODE_GOOD && i < n; ++i) {
        const UA_EndpointDescription &e = eps[i];
        std::string policy(reinterpret_cast<const char *>(e.securityPolicyUri.data),
                           e.securityPolicyUri.length);
        UA_String b64 = UA_STRING_NULL;
        UA_ByteString_toBase64(&e.serverCertificate, &b64);
        keys.insert({static_cast<int>(e.securityMode) - 1, policy.substr(policy.rfind('#') + 1),
                     std::string(reinterpret_cast<const char *>(e.endpointUrl.data), e.endpointUrl.length),
                     std::string(reinterpret_cast<const char *>(b64.data), b64.length)});
        UA_String_clear(&b64);
    }
    UA_Array_delete(eps, n, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    UA_Client_delete(client);
    return keys;
}

// openssl's SHA-1 fingerprint of a DER certificate, as lower-case hex.
std::string thumbprint_of(const std::string &der_file)
{
    process_result r = run_process("openssl", {"x509", "-inform", "der", "-in", der_file, "-noout",
                                               "-fingerprint", "-sha1"});
    std::string out = r.out.substr(r.out.find('=') + 1);
    std::string hex;
    for (char c : out)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

class discovery : public testing::TestWithParam<host> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemons_of(GetParam()).ready()) << daemons_of(GetParam()).startup_error();
        ASSERT_FALSE(demo().url().empty()) << demo().startup_error();
    }

    e2e::ubus_result call(const std::string &method, const json &message) const
    {
        return daemons_of(GetParam()).ubus({"call", object_name, method, message.dump()});
    }

    static json server(const std::string &url)
    {
        return {{"url", url}, {"timeout", 10000}, {"identity", 0}, {"security_mode", 0}};
    }

    // The children of the node (the Objects folder when node is null); the
    // reply must be a success.
    json browse(const std::string &url, const json &node = nullptr, const json &first = nullptr) const
    {
        json message = {{"server", server(url)}};
        if (!node.is_null())
            message["server_node"] = node;
        if (!first.is_null())
            message["first"] = first;
        e2e::ubus_result r = call("browse_node", message);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.reply.value("error", -1), 0) << r.out << r.reason;
        EXPECT_EQ(r.reply.value("result", ""), "OK") << r.out;
        return r.reply;
    }

    // Checks the listed endpoints against the server's own, and the
    // thumbprint against the certificate file.
    void expect_endpoints(const std::string &url, const std::string &certificate_der) const
    {
        e2e::ubus_result r = call("list_endpoints", {{"url", url}, {"timeout", 10000}});
        ASSERT_EQ(r.reply.value("error", -1), 0) << r.out << r.reason;
        EXPECT_EQ(r.reply.value("result", ""), "OK");
        std::set<endpoint_key> listed;
        const std::string thumbprint = thumbprint_of(certificate_der);
        ASSERT_EQ(thumbprint.size(), 40u);
        for (const json &e : r.reply["endpoints"]) {
            listed.insert({e["security_mode"].get<int>(), e["security_policy"].get<std::string>(),
                           e["endpoint_url"].get<std::string>(), e["certificate"].get<std::string>()});
            EXPECT_EQ(e["thumbprint"], thumbprint) << e.dump();
            EXPECT_TRUE(e["identities"].is_array()) << e.dump();
            EXPECT_TRUE(e["password_encrypted"].is_boolean()) << e.dump();
            EXPECT_FALSE(e["application_uri"].get<std::string>().empty()) << e.dump();
        }
        EXPECT_EQ(listed, offered(url));
    }
};

TEST_P(discovery, lists_every_endpoint_of_the_demo_server)
{
    expect_endpoints(demo().url(), test_certs::certificates().server.certificate);
    e2e::ubus_result r = call("list_endpoints", {{"url", demo().url()}, {"timeout", 10000}});
    std::set<std::pair<int, std::string>> modes;
    for (const json &e : r.reply["endpoints"]) {
        modes.insert({e["security_mode"].get<int>(), e["security_policy"].get<std::string>()});
        EXPECT_EQ(e["identities"], json::array({0, 1})) << e.dump();
        EXPECT_EQ(e["application_uri"], test_certs::server_uri);
    }
    std::set<std::pair<int, std::string>> expected = {
        {0, "None"}, {1, "Basic256Sha256"}, {2, "Basic256Sha256"}};
    EXPECT_EQ(modes, expected);
}

TEST_P(discovery, lists_every_endpoint_of_the_interoperability_server)
{
    ASSERT_FALSE(interop().url().empty()) << interop().startup_error();
    expect_endpoints(interop().url(), interop().certificate_der());
}

TEST_P(discovery, a_server_nobody_runs_answers_the_connection_reason)
{
    std::string nobody = e2e::unused_url();
    e2e::ubus_result r = call("list_endpoints", {{"url", nobody}, {"timeout", 2000}});
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
    EXPECT_NE(r.reason.find("connection to " + nobody + " refused"), std::string::npos) << r.reason;
    r = call("browse_node", {{"server", server(nobody)}});
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
    EXPECT_NE(r.reason.find("refused"), std::string::npos) << r.reason;
}

// A server that takes the connection and never answers: each method waits
// out the request's timeout once and names it.
TEST_P(discovery, a_server_that_never_answers_answers_the_timeout)
{
    silent_server silent;
    const std::string url = silent.url();
    json server_table = server(url);
    server_table["timeout"] = 1000;
    const std::pair<std::string, json> calls[] = {
        {"list_endpoints", {{"url", url}, {"timeout", 1000}}},
        {"browse_node", {{"server", server_table}}},
    };
    for (const auto &[method, message] : calls) {
        e2e::ubus_result r = daemons_of(GetParam()).ubus({"call", object_name, method, message.dump()},
                                                          std::chrono::seconds(20));
        EXPECT_FALSE(r.timed_out) << method;
        EXPECT_EQ(r.reply, e2e::error_reply()) << method << r.out;
        EXPECT_NE(r.reason.find("no answer from " + url + " within 1000 ms"), std::string::npos)
            << method << ": " << r.reason;
    }
}

// A node row of a reply as the demo table writes it.
bool same_node(const json &n, const demo::node_row &row)
{
    return n["name"] == row.name && std::to_string(n["ns"].get<int>()) == row.ns &&
           std::to_string(n["type"].get<int>()) == row.type && n["id"] == row.id;
}

const json *find_child(const json &reply, const std::string &name)
{
    for (const json &n : reply["nodes"])
        if (n["name"] == name)
            return &n;
    return nullptr;
}

json node_table_of(const json &child)
{
    return {{"ns", child["ns"]}, {"type", child["type"]}, {"id", child["id"]}};
}

TEST_P(discovery, browsing_from_objects_reaches_each_demo_node_and_its_id_reads)
{
    const std::string url = demo().url();
    json objects = browse(url);
    EXPECT_EQ(objects["more"], false);
    // As many folders as the server keeps continuation points for one
    // session (five): each is told to have children, also one that the
    // server could give no point (a sixth, on a full namespace zero).
    for (const char *folder : {"Demo", "Bench", "Many", "LongNames", "Server"}) {
        const json *f = find_child(objects, folder);
        ASSERT_NE(f, nullptr) << folder << objects.dump();
        EXPECT_EQ((*f)["class"], "Object");
        EXPECT_EQ((*f)["has_children"], true);
        EXPECT_FALSE(f->contains("data_type"));
    }
    EXPECT_TRUE(same_node(*find_child(objects, "Demo"), *demo::find_node("Demo")));

    json children = browse(url, node_table_of(*find_child(objects, "Demo")));
    EXPECT_EQ(children["more"], false);
    for (const demo::node_row &row : demo::address_space) {
        if (row.kind == demo::node_kind::object)
            continue;
        SCOPED_TRACE(std::string(row.name));
        const json *child = find_child(children, std::string(row.name));
        ASSERT_NE(child, nullptr) << children.dump();
        EXPECT_TRUE(same_node(*child, row)) << child->dump();
        EXPECT_EQ((*child)["class"], "Variable");
        EXPECT_EQ((*child)["has_children"], false);
        EXPECT_TRUE((*child)["data_type"].is_string() && !(*child)["data_type"].get<std::string>().empty());
    }
    EXPECT_EQ((*find_child(children, "Int32"))["data_type"], "Int32");
    EXPECT_EQ((*find_child(children, "Number"))["data_type"], "Number");

    // Pasted into test_server_node, each id names its node: it reads, or is
    // turned down for what it holds, never as unknown.
    for (const json &child : children["nodes"]) {
        SCOPED_TRACE(child.dump());
        const demo::node_row *row = demo::find_node(child["name"].get<std::string>());
        ASSERT_NE(row, nullptr);
        e2e::ubus_result r = call("test_server_node", {{"server", server(url)}, {"server_node", node_table_of(child)}});
        EXPECT_EQ(r.reason.find("BadNodeIdUnknown"), std::string::npos) << r.reason;
        if (row->refusal.empty() && row->kind != demo::node_kind::large_string) {
            EXPECT_EQ(r.reply, e2e::ok_reply(e2e::expected_json(*row))) << r.out << r.reason;
        }
    }
}

TEST_P(discovery, a_folder_of_more_than_1000_children_answers_1000_and_more)
{
    json objects = browse(demo().url());
    const json *many = find_child(objects, "Many");
    ASSERT_NE(many, nullptr);
    json children = browse(demo().url(), node_table_of(*many));
    EXPECT_EQ(children["more"], true);
    ASSERT_EQ(children["nodes"].size(), 1000u);
    std::set<std::string> ids;
    for (const json &n : children["nodes"]) {
        ids.insert(n["id"].get<std::string>());
        EXPECT_EQ(n["name"], n["id"]);
        EXPECT_EQ(n["id"].get<std::string>().rfind("Many.", 0), 0u) << n.dump();
    }
    EXPECT_EQ(ids.size(), 1000u);
}

// Paged by first, the folder's children follow on from where the last page
// stopped in the server's order, with none twice and none missed; more tells
// of the rest each time.
TEST_P(discovery, first_pages_through_a_folder_of_more_than_1000_children)
{
    const json many = node_table_of(*find_child(browse(demo().url()), "Many"));
    auto ids_of = [](const json &page) {
        std::vector<std::string> ids;
        for (const json &n : page["nodes"])
            ids.push_back(n["id"].get<std::string>());
        return ids;
    };
    json head = browse(demo().url(), many, 0);
    json tail = browse(demo().url(), many, head["nodes"].size());
    EXPECT_EQ(head["more"], true);
    EXPECT_EQ(tail["more"], false);
    std::vector<std::string> order = ids_of(head), rest = ids_of(tail);
    order.insert(order.end(), rest.begin(), rest.end());
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(),
              static_cast<std::size_t>(demo::many_count));
    ASSERT_EQ(order.size(), static_cast<std::size_t>(demo::many_count));

    struct page_case {
        json first;
        std::size_t from;  // its index in the server's order
    };
    const page_case cases[] = {
        {1, 1}, {999, 999}, {1000, 1000},
        {"1000", 1000},  // as the other numbers, its decimal text
        {demo::many_count, order.size()}, {100000, order.size()},
    };
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.first.dump());
        json page = browse(demo().url(), many, c.first);
        const std::size_t to = std::min(order.size(), c.from + 1000);
        EXPECT_EQ(ids_of(page), std::vector<std::string>(order.begin() + c.from, order.begin() + to));
        EXPECT_EQ(page["more"], to < order.size());
    }
}

// 1000 rows of 1200-byte names are more than one ubus reply carries: the
// rows that fit are answered, in the server's order, and more tells of the rest.
TEST_P(discovery, children_whose_rows_exceed_one_reply_answer_those_that_fit_and_more)
{
    json objects = browse(demo().url());
    const json *folder = find_child(objects, "LongNames");
    ASSERT_NE(folder, nullptr) << objects.dump();
    json children = browse(demo().url(), node_table_of(*folder));
    EXPECT_EQ(children["more"], true);
    const std::size_t rows = children["nodes"].size();
    // About 1.25 KiB each: some 800 fit into 1 MiB, all 1000 would not.
    EXPECT_GT(rows, 700u);
    EXPECT_LT(rows, static_cast<std::size_t>(demo::long_names_count));
    for (std::size_t i = 0; i < rows; ++i) {
        const json &n = children["nodes"][i];
        const std::string id = n["id"].get<std::string>();
        ASSERT_EQ(id.rfind("LongNames.", 0), 0u) << id;
        EXPECT_EQ(n["name"], demo::long_name(std::stoi(id.substr(10)))) << id;
    }
    EXPECT_LE(children.dump().size(), 1024u * 1024u);
}

TEST_P(discovery, a_node_that_does_not_exist_answers_its_status)
{
    e2e::ubus_result r = call("browse_node", {{"server", server(demo().url())},
                                              {"server_node", {{"ns", 1}, {"type", 1}, {"id", "Nowhere"}}}});
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
    EXPECT_EQ(r.reason, "node ns=1;s=Nowhere: cannot be browsed (BadNodeIdUnknown)");
}

TEST_P(discovery, browsing_the_interoperability_server_reaches_its_nodes_and_their_ids_read)
{
    ASSERT_FALSE(interop().url().empty()) << interop().startup_error();
    const std::string url = interop().url();
    json objects = browse(url);
    const json *folder = find_child(objects, "Demo");
    ASSERT_NE(folder, nullptr) << objects.dump();
    EXPECT_TRUE(same_node(*folder, *demo::find_node("Demo")));
    json children = browse(url, node_table_of(*folder));
    EXPECT_GE(children["nodes"].size(), 20u);
    for (const char *name : {"Int32", "Double", "String", "Boolean"})
        EXPECT_TRUE(find_child(children, name) && same_node(*find_child(children, name), *demo::find_node(name)))
            << name << children.dump();
    for (const json &child : children["nodes"]) {
        SCOPED_TRACE(child.dump());
        e2e::ubus_result r = call("test_server_node", {{"server", server(url)}, {"server_node", node_table_of(child)}});
        EXPECT_EQ(r.reason.find("BadNodeIdUnknown"), std::string::npos) << r.reason;
        if (child["class"] == "Variable" && child["name"] != "Range" && child["name"] != "Empty") {
            EXPECT_EQ(r.reply.value("error", -1), 0) << r.out << r.reason;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(e2e, discovery, testing::Values(host::rpcd, host::rpc_host),
                         [](const auto &info) { return std::string(e2e::host_name(info.param)); });

}  // namespace
