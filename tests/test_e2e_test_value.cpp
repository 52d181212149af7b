// test_value and test_value_group through the plug-in and rpc-host against
// the demo server: framing, replacements, fail modes, faulty requests.
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Builds JSON requests for single values and for groups of values, sends them through e2e::call()
// and compares the reply with text worked out from the demo node table. The small builders make
// good tables, which the tests then send as they are or spoil in one place. The fixture e2e_values
// supplies the url of a demo server that lives as long as the suite, and the parameterised
// fixtures add their rows to it. Successful requests are judged by the exact reply text, faulty
// ones by the error reply and the log lines in order.
json server_table(const std::string &url)
{
    return {{"url", url}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};
}

// The result of find_node() is dereferenced at once, so the name must be one from the demo table.
std::string text_of(const char *node)
{
    return e2e::expected_json(*demo::find_node(node));
}

// The static server pointer is shared by the derived fixtures. That works because GoogleTest
// finishes one suite, with its tear-down, before it sets up the next, so each suite starts its own
// server. Derived tests reach it through url() alone.
class e2e_values : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<e2e::demo_server>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ASSERT_FALSE(server_->url().empty()) << server_->startup_error(); }

    static std::string url() { return server_->url(); }

private:
    static std::unique_ptr<e2e::demo_server> server_;
};

std::unique_ptr<e2e::demo_server> e2e_values::server_;

// ---- test_value ----------------------------------------------------------

struct value_case {
    std::string label;
    const char *node;
    json value;  // the "group_value" table
    // The whole expected text, with prefix and postfix already in it where they apply.
    std::string result;
};

class test_value : public e2e_values, public testing::WithParamInterface<value_case> {};

TEST_P(test_value, answers_the_framed_text_or_the_replacement_alone)
{
    const value_case &c = GetParam();
    json req = {{"group_value", c.value},
                {"server", server_table(url())},
                {"server_node", e2e::node_table(c.node)}};
    e2e::call_result r = e2e::call("test_value", req);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.reply, e2e::ok_reply(c.result)) << r.log;
}

const json framing = {{"prefix", "T="}, {"postfix", ";"}, {"replacement", "n/a"}};

// The frame goes round a value that was read, while a replacement stands bare: a failed node with
// this framing gives "n/a", not "T=n/a;". Without a replacement the same failure gives an empty
// text, and the reply still counts as a success. An empty value is treated like a failed read.
INSTANTIATE_TEST_SUITE_P(
    cases, test_value,
    testing::Values(value_case{"framed", "Int32", framing, "T=" + text_of("Int32") + ";"},
                    value_case{"unframed", "Boolean", json::object(), text_of("Boolean")},
                    value_case{"disabled_value_is_read", "Boolean",
                               {{"enabled", 0}, {"prefix", "<"}, {"postfix", ">"}},
                               "<" + text_of("Boolean") + ">"},
                    value_case{"object_node_gives_the_replacement", "Demo", framing, "n/a"},
                    value_case{"empty_value_gives_the_replacement", "Empty", framing, "n/a"},
                    value_case{"no_replacement_gives_nothing", "Demo",
                               {{"prefix", "T="}, {"postfix", ";"}}, ""}),
    [](const auto &info) { return info.param.label; });

TEST_F(e2e_values, test_value_without_server_url_fails)
{
    // A good table is built first and only the url taken out, so nothing else can cause the
    // failure. The expected log lines run from the innermost loader outwards.
    json server = server_table(url());
    server.erase("url");
    json req = {{"group_value", framing}, {"server", server},
                {"server_node", e2e::node_table("Int32")}};
    e2e::call_result r = e2e::call("test_value", req);
    EXPECT_EQ(r.reply, e2e::error_reply());
    EXPECT_TRUE(test_log::in_order(r.log, {"server does not have a url", "cfg_load_server() failed",
                                           "cfg_load_value_blobmsg() failure"}));
}

// ---- test_value_group ----------------------------------------------------

json group_value(const std::string &node_id, const json &extra = json::object())
{
    json v = {{"server_node", node_id}, {"prefix", "<"}, {"postfix", ">"}, {"replacement", "?"}};
    v.update(extra);
    return v;
}

// Adds the two keys that tie a group together: node_id is what a group value names in its
// server_node, and server_id must equal the id of an entry in the servers list. The default "s1"
// matches the server that group_request() makes.
json group_node(const std::string &node_id, const char *node, const std::string &server_id = "s1")
{
    json n = e2e::node_table(node);
    n["node_id"] = node_id;
    n["server_id"] = server_id;
    return n;
}

// As the cases below show, fail_mode 0 keeps the group and puts each failed value's own
// replacement in its place, 1 gives up the group when one value fails, and 2 does so only when all
// of them fail.
json group_table(int fail_mode)
{
    return {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"}, {"fail_mode", fail_mode},
            {"replacement", "FAILED"}};
}

// A group over the listed nodes of one server, one value per node, in order.
json group_request(const std::string &url, int fail_mode, const std::vector<const char *> &nodes)
{
    json server = server_table(url);
    server["id"] = "s1";
    json node_tables = json::array(), values = json::array();
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Ids come from the position and not from the node name, so the same node may be listed
        // twice. For {"Int32", "Boolean"} the ids are n0 and n1, each used once in the node table
        // and once in the value that refers to it.
        std::string id = "n" + std::to_string(i);
        node_tables.push_back(group_node(id, nodes[i]));
        values.push_back(group_value(id));
    }
    return {{"group", group_table(fail_mode)},
            {"servers", json::array({server})},
            {"server_nodes", node_tables},
            {"group_values", values}};
}

std::string framed(const char *node)
{
    // These brackets must stay the same as the prefix and postfix in group_value(), or every
    // expected group text is wrong.
    return "<" + text_of(node) + ">";
}

struct group_case {
    std::string label;
    int fail_mode;
    std::vector<const char *> nodes;
    std::string result;
};

class test_value_group : public e2e_values, public testing::WithParamInterface<group_case> {};

TEST_P(test_value_group, assembles_the_group_under_its_fail_mode)
{
    const group_case &c = GetParam();
    e2e::call_result r = e2e::call("test_value_group", group_request(url(), c.fail_mode, c.nodes));
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.reply, e2e::ok_reply(c.result)) << r.log;
}

// The same three nodes show the difference between modes: Int32, Demo, Double gives
// "[<..>,?,<..>]" under mode 0 but "FAILED" under mode 1. The group's replacement appears without
// the "[" and "]". Under mode 2 one value read out of three is enough to keep the group, with "?"
// for the other two. A group without values is no failure and gives "[]".
INSTANTIATE_TEST_SUITE_P(
    cases, test_value_group,
    testing::Values(
        group_case{"all_read", 0, {"Int32", "Boolean", "Double"},
                   "[" + framed("Int32") + "," + framed("Boolean") + "," + framed("Double") + "]"},
        group_case{"no_values", 0, {}, "[]"},
        group_case{"none_keeps_the_replacement", 0, {"Int32", "Demo", "Double"},
                   "[" + framed("Int32") + ",?," + framed("Double") + "]"},
        group_case{"none_all_failed", 0, {"Demo", "Empty"}, "[?,?]"},
        group_case{"any_fails_the_group", 1, {"Int32", "Demo", "Double"}, "FAILED"},
        group_case{"any_all_read", 1, {"Int32", "Double"},
                   "[" + framed("Int32") + "," + framed("Double") + "]"},
        group_case{"all_with_one_read", 2, {"Demo", "Int32", "Empty"},
                   "[?," + framed("Int32") + ",?]"},
        group_case{"all_failed", 2, {"Demo", "Empty"}, "FAILED"}),
    [](const auto &info) { return info.param.label; });

// Test configurations are enabled as a whole: a value disabled in the request
// is read like the others.
TEST_F(e2e_values, disabled_values_are_read_all_the_same)
{
    json req = group_request(url(), 0, {"Int32", "Boolean"});
    req["group_values"][1]["enabled"] = 0;
    // The group and the server carry the flag too, so it is shown to have no effect at any of the
    // three levels.
    req["group"]["enabled"] = 0;
    req["servers"][0]["enabled"] = 0;
    e2e::call_result r = e2e::call("test_value_group", req);
    EXPECT_EQ(r.reply, e2e::ok_reply("[" + framed("Int32") + "," + framed("Boolean") + "]"))
        << r.log;
}

TEST_F(e2e_values, values_on_two_servers_in_one_group)
{
    e2e::demo_server second;
    ASSERT_FALSE(second.url().empty()) << second.startup_error();
    json req = group_request(url(), 0, {"Int32", "Boolean"});
    json other = server_table(second.url());
    other["id"] = "s2";
    req["servers"].push_back(other);
    // Only the node moves to the second server. The value needs no change, since it names a node
    // and never a server.
    req["server_nodes"][1]["server_id"] = "s2";
    e2e::call_result r = e2e::call("test_value_group", req);
    EXPECT_EQ(r.reply, e2e::ok_reply("[" + framed("Int32") + "," + framed("Boolean") + "]"))
        << r.log;
    // The reply cannot tell the servers apart, because both offer the same nodes with the same
    // expected text. The log lines show that each id was loaded with its own url.
    EXPECT_TRUE(test_log::in_order(
        r.log, {"server('s1')->url='" + url() + "'", "server('s2')->url='" + second.url() + "'"}));
}

struct faulty_case {
    std::string label;
    std::string key;  // what to change in a good request
    json entry;       // its new value; null removes it
    // Only the lines peculiar to this fault; the test adds the closing line that all rows share.
    std::vector<std::string> lines;
};

class faulty_group_request : public e2e_values,
                             public testing::WithParamInterface<faulty_case> {};

TEST_P(faulty_group_request, fails_after_its_lines)
{
    const faulty_case &c = GetParam();
    json req = group_request(url(), 0, {"Int32"});
    if (c.entry.is_null())
        req.erase(c.key);
    else
        req[c.key] = c.entry;
    e2e::call_result r = e2e::call("test_value_group", req);
    // A refused request still ends with exit code 0, so the failure shows in the reply and the log
    // alone.
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.reply, e2e::error_reply());
    std::vector<std::string> lines = c.lines;
    lines.push_back("cfg_load_value_group_blobmsg() failure");
    EXPECT_TRUE(test_log::in_order(r.log, lines));
}

// Each row replaces or removes one whole top-level key. In the last one the node asks for server
// "nobody" while the request holds only "s1", so the lookup of its parent fails.
INSTANTIATE_TEST_SUITE_P(
    cases, faulty_group_request,
    testing::Values(
        faulty_case{"no_group", "group", nullptr, {"Missing value group in master struct"}},
        faulty_case{"server_without_id",
                    "servers",
                    json::array({{{"url", "opc.tcp://127.0.0.1:1"}, {"timeout", 5000},
                                  {"identity", 0}, {"security_mode", 0}}}),
                    {"Failed to find id for server", "Failed to append servers to config context"}},
        faulty_case{"node_of_no_server",
                    "server_nodes",
                    json::array({group_node("n0", "Int32", "nobody")}),
                    {"Failed to find parent server for server node",
                     "Failed to append server nodes to config context"}}),
    [](const auto &info) { return info.param.label; });

}  // namespace
