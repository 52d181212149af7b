// The four methods through rpc-host against an OPC UA server of another
// implementation (tools/interop-server): the same nodes as the demo server's
// must give the same texts, and logins and security must work with it too.
#include "support/certs.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/interop_server.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using nlohmann::json;

namespace {

// The server is started once for the whole suite and shared through a static pointer, so a test
// must not leave it in a state that another would notice.
class interop : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<interop_server>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported with its own error and not as a string of failed calls.
        ASSERT_FALSE(server_->url().empty())
            << "the interoperability server did not start (scripts/setup.sh installs it): "
            << server_->startup_error();
    }

    static json server_table(int identity = 0, const std::string &password = "")
    {
        json s = {{"url", server_->url()}, {"timeout", 10000}, {"identity", identity},
                  {"security_mode", 0}};
        // The password counts only with identity 1; for identity 0 it is dropped without notice.
        if (identity == 1)
            s.update({{"username", interop_user}, {"password", password}});
        return s;
    }
    // Works on its own copy of the table and replaces the mode 0 set by server_table(). Mode 0 is
    // a valid argument too: the session is then unsecured, but a client certificate is at hand for
    // encrypting the password.
    static json with_certificates(json s, int mode, const json &trust_list)
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        s.update({{"security_mode", mode},
                  {"application_uri", test_certs::client_uri},
                  {"certificate", certs.client.certificate},
                  {"key", certs.client.key},
                  {"tcl", trust_list}});
        return s;
    }
    // A trust list holding nothing but the certificate of the running server.
    static json trusting_the_server() { return json::array({server_->certificate_der()}); }

    static std::unique_ptr<interop_server> server_;
};

// The static member needs this one definition; it is empty until SetUpTestSuite fills it.
std::unique_ptr<interop_server> interop::server_;

// ---- test_server ---------------------------------------------------------

TEST_F(interop, sessions_open_with_each_identity_and_security_mode)
{
    const json trusted = trusting_the_server();
    // A well-formed certificate that is not the server's. The trust list is therefore present and
    // readable, and the refusal can only come from the comparison.
    const json stranger =
        json::array({test_certs::make_certificate("not_the_server", "urn:elsewhere").certificate});
    struct login_case {
        const char *label;
        json request;
        std::string refusal;  // what the reason holds; empty: the session opens
    } cases[] = {
        {"anonymous, None", server_table(), ""},
        // This server takes passwords on its None endpoint only encrypted with
        // its certificate, which takes a client certificate: without one
        // configured, the router's own identity serves.
        {"user name, None, no certificate", server_table(1, interop_password), ""},
        {"wrong password, None, no certificate", server_table(1, "wrong"),
         "user name or password rejected (BadUserAccessDenied)"},
        {"user name, None, certificate", with_certificates(server_table(1, interop_password), 0, trusted), ""},
        {"wrong password", with_certificates(server_table(1, "wrong"), 0, trusted),
         "user name or password rejected (BadUserAccessDenied)"},
        {"anonymous, Sign", with_certificates(server_table(), 1, trusted), ""},
        {"user name, SignAndEncrypt", with_certificates(server_table(1, interop_password), 2, trusted), ""},
        {"server certificate not trusted", with_certificates(server_table(), 2, stranger),
         "the server's certificate is not trusted: add it to option tcl"},
    };
    for (const login_case &c : cases) {
        e2e::call_result r = e2e::call("test_server", c.request);
        const bool opens = c.refusal.empty();
        EXPECT_EQ(r.reply, opens ? e2e::ok_reply("OK") : e2e::error_reply()) << c.label << r.log;
        // For a session that opens, refusal is empty and find() returns 0 for an empty string, so
        // this check passes by itself; it has force only in the refused cases.
        EXPECT_NE(r.reason.find(c.refusal), std::string::npos) << c.label << ": " << r.reason;
        // The accepted password must not turn up in the log, whether the login succeeds or fails.
        EXPECT_TRUE(test_log::absent(r.log, interop_password)) << c.label;
    }
}

// ---- test_server_node ----------------------------------------------------

// The rows of the demo server's table that the interoperability server holds.
const std::set<std::string> shared_rows = {
    "Demo", "Boolean", "SByte", "Byte", "Int16", "UInt16", "Int32", "UInt32", "Int64", "UInt64",
    "Float", "Double", "String", "DateTime", "Guid", "ByteString", "StatusCode", "QualifiedName",
    "LocalizedText", "ServerState", "Int32Array", "DoubleArray", "StringArray", "Range", "Empty"};

// The expected texts are computed from the demo server's own table, so a difference in how this
// server encodes a value shows up as a different text. Rows it does not hold are skipped by name.
TEST_F(interop, nodes_read_as_from_the_demo_server)
{
    for (const demo::node_row &row : demo::address_space) {
        if (!shared_rows.count(std::string(row.name)))
            continue;
        json req = {{"server", server_table()}, {"server_node", e2e::node_table(row)}};
        e2e::call_result r = e2e::call("test_server_node", req, {.debug = 3});
        if (row.refusal.empty()) {
            // Comparing the whole reply checks the value's text and the absence of an error at
            // once.
            EXPECT_EQ(r.reply, e2e::ok_reply(e2e::expected_json(row))) << row.name << r.log;
        } else {
            // Only the error reply is compared, not the row's refusal text, because the two
            // servers may give different reasons; the next test names those of this server.
            EXPECT_EQ(r.reply, e2e::error_reply()) << row.name << r.log;
        }
    }
}

TEST_F(interop, refusals_name_their_reason)
{
    struct refusal_case {
        json node;
        std::string line;
    } cases[] = {
        {e2e::node_table("Demo"), "node class 1 != 2"},
        {e2e::node_table("Range"), "unsupported data type kind"},
        // A variable that never had a value is uncertain on this server.
        {e2e::node_table("Empty"), "failure to node value (UncertainInitialValue)"},
        {{{"name", "nope"}, {"ns", "1"}, {"type", "1"}, {"id", "Demo.DoesNotExist"}},
         "failure to read node class (BadNodeIdUnknown)"},
    };
    for (const refusal_case &c : cases) {
        json req = {{"server", server_table()}, {"server_node", c.node}};
        e2e::call_result r = e2e::call("test_server_node", req, {.debug = 3});
        EXPECT_EQ(r.reply, e2e::error_reply()) << c.line;
        // The reply is the same for all four cases, so the log line is what tells them apart.
        EXPECT_TRUE(test_log::in_order(r.log, {c.line})) << r.log;
    }
}

// ---- test_value and test_value_group -------------------------------------

json group_node(const std::string &node_id, const std::string &server_id, const std::string &id)
{
    // node_id is the key a group value refers to, and server_id must equal the id of an entry in
    // servers. The node's own identifier in the server's address space is id.
    return {{"node_id", node_id}, {"server_id", server_id}, {"name", id},
            {"ns", "1"}, {"type", "1"}, {"id", id}};
}

json group_value(const std::string &node_id, const std::string &prefix)
{
    // No postfix, so the value's text ends with its closing brace. The replacement takes the place
    // of the whole value, prefix included.
    return {{"server_node", node_id}, {"prefix", prefix}, {"replacement", "?"}};
}

// A group over the first `count` benchmark variables of the server.
json bench_group(const json &server, int count, int fail_mode)
{
    json servers = json::array({server});
    // Sets the id on the copy inside the array; the caller's table stays as it was. The nodes
    // below refer to this id.
    servers[0]["id"] = "other";
    json nodes = json::array(), values = json::array();
    for (int i = 0; i < count; ++i) {
        std::string node_id = "n" + std::to_string(i);
        nodes.push_back(group_node(node_id, "other", "Bench." + std::to_string(i)));
        // The prefix shows which variable a piece of text came from: with count 2 the values begin
        // with 0= and 1=, so a mix-up in order is visible.
        values.push_back(group_value(node_id, std::to_string(i) + "="));
    }
    return {{"group", {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
                       {"fail_mode", fail_mode}, {"replacement", "FAILED"}}},
            {"servers", servers}, {"server_nodes", nodes}, {"group_values", values}};
}

std::string int_text(int i)
{
    // The bare JSON text of an integer variable, without the framing of a value.
    return "{\n\t\"Body\": " + std::to_string(i) + "\n}";
}

TEST_F(interop, a_group_of_100_values_is_read_across_the_servers_operation_limit)
{
    // Fail mode 1 makes one failed read turn the whole text into FAILED, so a part lost when the
    // reads are split cannot hide behind a replacement.
    e2e::call_result r = e2e::call("test_value_group", bench_group(server_table(), 100, 1), {.debug = 3});
    std::string text = "[";
    // The separator goes before each value but the first, which leaves none at the end.
    for (int i = 0; i < 100; ++i)
        text += (i ? "," : "") + std::to_string(i) + "=" + int_text(i);
    EXPECT_EQ(r.reply, e2e::ok_reply(text + "]")) << r.log;
}

TEST_F(interop, a_group_on_servers_of_two_implementations)
{
    e2e::demo_server demo;
    ASSERT_FALSE(demo.url().empty()) << demo.startup_error();
    json req = bench_group(server_table(), 2, 0);
    // Second entry beside the one bench_group() named "other"; node d reads from this one, node e
    // from the first, so the values of the first server are split around one of the second.
    req["servers"].push_back({{"id", "demo"}, {"url", demo.url()}, {"timeout", 5000},
                              {"identity", 0}, {"security_mode", 0}});
    req["server_nodes"].push_back(group_node("d", "demo", "Bench.7"));
    req["server_nodes"].push_back(group_node("e", "other", "Demo.Empty"));
    req["group_values"].push_back(group_value("d", "demo="));
    // This read fails, because the variable has no value yet. In mode 0 only its own place is
    // taken, by the question mark, and the "empty=" prefix goes with it.
    req["group_values"].push_back(group_value("e", "empty="));
    e2e::call_result r = e2e::call("test_value_group", req, {.debug = 3});
    EXPECT_EQ(r.reply, e2e::ok_reply("[0=" + int_text(0) + ",1=" + int_text(1) + ",demo=" +
                                     int_text(7) + ",?]"))
        << r.log;

    // The same request with only the mode changed: the one failure now costs the whole group. The
    // reply is still a success whose text is the group's replacement.
    req["group"]["fail_mode"] = 1;
    EXPECT_EQ(e2e::call("test_value_group", req, {.debug = 3}).reply, e2e::ok_reply("FAILED"));
}

TEST_F(interop, a_single_value_is_framed_or_replaced)
{
    // All three parts are set, to show that prefix and postfix frame a value that was read but not
    // its replacement: the second call gives n/a, not T=n/a;.
    json framing = {{"prefix", "T="}, {"postfix", ";"}, {"replacement", "n/a"}};
    json req = {{"group_value", framing}, {"server", server_table()},
                {"server_node", e2e::node_table("Double")}};
    EXPECT_EQ(e2e::call("test_value", req).reply,
              e2e::ok_reply("T=" + e2e::expected_json(*demo::find_node("Double")) + ";"));
    req["server_node"] = e2e::node_table("Empty");
    EXPECT_EQ(e2e::call("test_value", req).reply, e2e::ok_reply("n/a"));
}

}  // namespace

namespace {

// The router's side of a secure session with that server, by method calls
// alone: its certificate from list_endpoints trusted on the router, the
// router's own identity presented, which the server takes on first sight.
TEST_F(interop, sign_and_encrypt_on_the_router_identity_after_trust_certificate)
{
    test_fs::temp_dir router;
    e2e::call_options options;
    // The trust directory lies inside the temporary one. The same options go into every call of
    // this test, so what trust_certificate stores is there for the sessions that follow.
    options.package = "config main 'main'\n\toption trust_dir '" + router.at("trusted") + "'\n";
    e2e::call_result listed =
        e2e::call("list_endpoints", {{"url", server_->url()}, {"timeout", 10000}}, options);
    std::string certificate;
    // Takes a certificate from an endpoint that offers mode 2; if several do, the last one stands.
    // The defaults in value() let entries lacking a field be passed over without an exception.
    for (const json &e : listed.reply.value("endpoints", json::array()))
        if (e.value("security_mode", 0) == 2 && !e.value("certificate", "").empty())
            certificate = e.value("certificate", "");
    ASSERT_FALSE(certificate.empty()) << listed.out;
    e2e::call_result trusted = e2e::call("trust_certificate", {{"certificate", certificate}}, options);
    // The default of -1 makes a reply without an error field fail here and not pass as 0.
    ASSERT_EQ(trusted.reply.value("error", -1), 0) << trusted.out;
    json session = server_table();
    // The trust list holds the path that trust_certificate returned, not the certificate's bytes
    // as in the other tests. Certificate and key are left out, so the router's own identity is
    // used.
    session.update({{"security_mode", 2}, {"tcl", json::array({trusted.reply.value("path", "")})}});
    e2e::call_result r = e2e::call("test_server", session, options);
    EXPECT_EQ(r.reply, e2e::ok_reply("OK")) << r.out << r.reason;
    // Signing alone must work with the same trusted certificate and identity.
    session["security_mode"] = 1;
    r = e2e::call("test_server", session, options);
    EXPECT_EQ(r.reply, e2e::ok_reply("OK")) << r.out << r.reason;
}

}  // namespace
