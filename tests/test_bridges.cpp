// The request bridges: request tables in, loaded configuration and log out.
#include "cfg/bridge_value_group.h"
#include "cfg/bridge_server.h"
#include "cfg/bridge_value.h"
#include "cfg/server_loader.h"
#include "cfg/owners.h"
#include "support/blob_builder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Runs the four request bridges and the group patch on tables written as JSON, then checks the log
// and the records that come back. Table-driven cases go through check_case(), which turns the
// request into a blob, captures the log during the load and compares the outcome; separate tests
// keep the loaded record and look into its fields and links. Requests are copies of a few
// constants altered by with() and without(), so a change to a constant reaches many cases. The end
// of the file looks at the patched group table attribute by attribute and feeds the bridges a
// message with a falsified field length.
const json anonymous_server = {{"url", "opc.tcp://127.0.0.1:4840"}, {"timeout", 5000},
                               {"identity", 0}, {"security_mode", 0}};
// The parts of the node ID are texts here, and the tests expect them back as numbers: ns "1" and
// id "1001" become ns=1;i=1001.
const json int32_node = {{"name", "Int32"}, {"ns", "1"}, {"type", "0"}, {"id", "1001"}};
// Shares ns and type with int32_node, so a refusal can only come from the id, which does not read
// as a number.
const json invalid_node = {{"name", "bad"}, {"ns", "1"}, {"type", "0"}, {"id", "not-a-number"}};

// Works on a copy, so the shared constants stay as they are. Keys already in base are overwritten
// and new ones added, at the top level only: a nested table in changes replaces the old one whole
// instead of merging with it.
json with(json base, const json &changes)
{
    base.update(changes);
    return base;
}

// Also works on a copy. Erasing a key that is not there does nothing, so a misspelt key would
// leave a complete request and the case would test the wrong thing.
json without(json base, const std::string &key)
{
    base.erase(key);
    return base;
}

// One request, whether the bridge yields a result, and log lines that must
// appear in this order (and lines that must not appear at all).
struct bridge_case {
    std::string label;
    json request;
    bool loads;
    std::vector<std::string> lines;
    // Defaults to empty so that a case without forbidden lines can leave it out of its braces.
    std::vector<std::string> absent = {};
};

// Lets GoogleTest print a failing parameter by its label instead of dumping the bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const bridge_case &c)
{
    return os << c.label;
}

// Load takes the message head and returns whether a record came back; it has to release that
// record itself. The blob lives until the end of the function, so the head stays valid during the
// load, and the capture starts after the blob is built, just before the load.
template <typename Load>
void check_case(const bridge_case &c, Load load)
{
    test_blob::blob msg(c.request);
    test_log::capture log(7);
    bool loaded = load(msg.head());
    const std::string &text = log.stop();
    // A wrong outcome prints the whole captured log, which usually names the step that refused the
    // request.
    EXPECT_EQ(loaded, c.loads) << text;
    EXPECT_TRUE(test_log::in_order(text, c.lines));
    for (const auto &a : c.absent)
        EXPECT_TRUE(test_log::absent(text, a));
}

// ---- test_server ---------------------------------------------------------

class server_bridge : public testing::TestWithParam<bridge_case> {};

TEST_P(server_bridge, loads_or_fails_with_its_lines)
{
    // The lambda reduces the record to a bool, and the owner releases it on return, so nothing
    // loaded survives into the checks of the log.
    check_case(GetParam(), [](blob_attr *msg) {
        server_owner s(cfg_load_server_blobmsg(msg));
        return s != nullptr;
    });
}

// The label doubles as the test name, so it has to be unique within the suite and free of spaces
// and punctuation. The cases pair an accepted request with near copies lacking one needed field:
// identity 0 loads without credentials, while identity 1 with a password but no username is
// refused. The password case loads and still requires that the text s3cr3t-pw appears nowhere in
// the log.
INSTANTIATE_TEST_SUITE_P(
    cases, server_bridge,
    testing::Values(
        bridge_case{"anonymous", anonymous_server, true,
                    {"server('test')->enabled=1", "server('test')->section_name='test'",
                     "server('test')->url='opc.tcp://127.0.0.1:4840'",
                     "server('test')->server_node_count=0"}},
        bridge_case{"no_url", without(anonymous_server, "url"), false,
                    {"server does not have a url", "cfg_load_server() failed"},
                    {"server('test')"}},
        bridge_case{"no_username", with(anonymous_server, {{"identity", 1}, {"password", "pw"}}),
                    false, {"server does not have a username", "cfg_load_server() failed"}},
        bridge_case{"credentials_never_show_the_password",
                    with(anonymous_server,
                         {{"identity", 1}, {"username", "operator"}, {"password", "s3cr3t-pw"}}),
                    true, {"server('test')->identity.username='operator'"}, {"s3cr3t-pw"}},
        bridge_case{"empty_request", json::object(), false,
                    {"server does not have a url", "cfg_load_server() failed"}}),
    [](const auto &info) { return info.param.label; });

TEST(server_bridge_result, is_an_enabled_test_server_without_nodes)
{
    // The request asks for enabled 0 and still has to come back enabled, which shows that the
    // bridge overrides this field. The name "plc" passes through, while the section name is the
    // fixed "test".
    test_blob::blob msg(with(anonymous_server, {{"enabled", 0}, {"name", "plc"}}));
    server_owner s(cfg_load_server_blobmsg(msg.head()));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(s->section_name, "test");
    EXPECT_EQ(s->name, "plc");
    EXPECT_EQ(s->timeout, 5000);
    EXPECT_TRUE(s->server_nodes.empty());
}

// ---- test_server_node ----------------------------------------------------

class server_node_bridge : public testing::TestWithParam<bridge_case> {};

TEST_P(server_node_bridge, loads_or_fails_with_its_lines)
{
    // The result is the server, not the node: the node hangs below it and goes away with it, so
    // one owner is enough.
    check_case(GetParam(), [](blob_attr *msg) {
        server_owner s(cfg_load_server_node_blobmsg(msg));
        return s != nullptr;
    });
}

// The server is judged before its node. With a bad server the log ends in the server's own
// failure, and the no_username case forbids the line about a missing node. A node that is absent,
// of another type or invalid ends in that line instead. A server given as an array counts as no
// server at all and so lacks a url; json::array() is spelled out there to make the one-element
// list an array.
INSTANTIATE_TEST_SUITE_P(
    cases, server_node_bridge,
    testing::Values(
        // Only the node is dumped, not the server's own lines.
        bridge_case{"one_node", {{"server", anonymous_server}, {"server_node", int32_node}}, true,
                    {"server_node('test')->section_name='test'",
                     "server_node('test')->name='Int32'", "server_node('test')->node=ns=1;i=1001"},
                    {"server('test')->url"}},
        bridge_case{"invalid_node_id",
                    {{"server", anonymous_server}, {"server_node", invalid_node}}, false,
                    {"server node, node ID is invalid", "Server object is missing server node"}},
        bridge_case{"no_username",
                    {{"server", with(anonymous_server, {{"identity", 1}})},
                     {"server_node", int32_node}},
                    false, {"server does not have a username", "cfg_load_server() failed"},
                    {"Server object is missing server node"}},
        bridge_case{"no_server_node", {{"server", anonymous_server}}, false,
                    {"Server object is missing server node"}},
        bridge_case{"server_node_of_another_type",
                    {{"server", anonymous_server}, {"server_node", "ns=1;i=1001"}}, false,
                    {"Server object is missing server node"}},
        bridge_case{"no_server", {{"server_node", int32_node}}, false,
                    {"server does not have a url", "cfg_load_server() failed"}},
        bridge_case{"server_of_another_type",
                    {{"server", json::array({anonymous_server})}, {"server_node", int32_node}},
                    false, {"server does not have a url", "cfg_load_server() failed"}}),
    [](const auto &info) { return info.param.label; });

TEST(server_node_bridge_result, holds_one_named_node_linked_to_its_server)
{
    test_blob::blob msg({{"server", with(anonymous_server, {{"enabled", 0}})},
                         {"server_node", int32_node}});
    server_owner s(cfg_load_server_node_blobmsg(msg.head()));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(s->section_name, "test");
    // Has to be an ASSERT, since the next line indexes the first node and would read past an empty
    // vector.
    ASSERT_EQ(s->server_nodes.size(), 1u);
    const server_node &n = *s->server_nodes[0];
    EXPECT_EQ(n.section_name, "test");
    // The back link must point to the very record returned, not to a temporary one used while
    // loading.
    EXPECT_EQ(n.server, s.get());
    EXPECT_EQ(n.node.namespaceIndex, 1);
    // Type "0" selects the numeric form, so the text "1001" is read from the numeric member of the
    // identifier.
    EXPECT_EQ(n.node.identifier.numeric, 1001u);
}

// ---- test_value ----------------------------------------------------------

const json framed_value = {{"name", "temp"}, {"prefix", "T="}, {"postfix", ";"},
                           {"replacement", "n/a"}, {"enabled", 0}};

// The value is the one result here that does not lead its own tree: it only links to a node, and
// the node links to the server that owns it.
class value_bridge : public testing::TestWithParam<bridge_case> {};

TEST_P(value_bridge, loads_or_fails_with_its_lines)
{
    check_case(GetParam(), [](blob_attr *msg) {
        // Declared before the value so that it is destroyed after it: the value goes first, then
        // the server with the node the value points to.
        server_owner s;
        value_owner v(cfg_load_value_blobmsg(msg));
        // Only a loaded value has a node to follow. The server reached through it needs an owner
        // of its own, because releasing a value leaves the linked node alone; without this step
        // each successful case would leak the server.
        if (v)
            s.reset(v->server_node->server);
        return v != nullptr;
    });
}

// framed_value says enabled 0, yet the first expected line is enabled=1. A missing or invalid node
// ends in "Missing server node on server struct", which is a different text from the one the
// server node bridge logs for the same fault. The invalid case also forbids the start of any
// dumped value line, so nothing may be printed for a value that does not load.
INSTANTIATE_TEST_SUITE_P(
    cases, value_bridge,
    testing::Values(
        // Only the value's six lines are dumped.
        bridge_case{"value",
                    {{"group_value", framed_value}, {"server", anonymous_server},
                     {"server_node", int32_node}},
                    true,
                    {"value('test')->enabled=1", "value('test')->section_name='test'",
                     "value('test')->name='temp'", "value('test')->prefix='T='",
                     "value('test')->postfix=';'", "value('test')->replacement='n/a'"},
                    {"server('test')->", "server_node('test')->"}},
        // The value's own "server_node" option is not consulted.
        bridge_case{"value_naming_another_node",
                    {{"group_value", with(framed_value, {{"server_node", "elsewhere"}})},
                     {"server", anonymous_server}, {"server_node", int32_node}},
                    true, {"value('test')->name='temp'"}},
        bridge_case{"invalid_node_id",
                    {{"group_value", framed_value}, {"server", anonymous_server},
                     {"server_node", invalid_node}},
                    false,
                    {"server node, node ID is invalid", "Missing server node on server struct"},
                    {"value('test')"}},
        bridge_case{"no_server_url",
                    {{"group_value", framed_value}, {"server", without(anonymous_server, "url")},
                     {"server_node", int32_node}},
                    false, {"server does not have a url", "cfg_load_server() failed"}},
        bridge_case{"no_server_node",
                    {{"group_value", framed_value}, {"server", anonymous_server}}, false,
                    {"Missing server node on server struct"}},
        // An absent value table is an empty section: a value without texts.
        bridge_case{"no_group_value",
                    {{"server", anonymous_server}, {"server_node", int32_node}}, true,
                    {"value('test')->name=''", "value('test')->replacement=''"}}),
    [](const auto &info) { return info.param.label; });

TEST(value_bridge_result, is_tied_to_the_request_node_and_marked_as_test)
{
    test_blob::blob msg({{"group_value", framed_value},
                         {"server", with(anonymous_server, {{"enabled", 0}})},
                         {"server_node", int32_node}});
    // Nothing but this value comes back from the bridge, so the server has to be fetched through
    // its node before the test ends.
    value_owner v(cfg_load_value_blobmsg(msg.head()));
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->server_node);
    // Takes over the server only after the node is known to exist, as the pointer is read through
    // it.
    server_owner s(v->server_node->server);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->server_nodes.size(), 1u);
    // Compares addresses, not names: the value must link to the node held by the server, since a
    // copy with equal fields would not share its lifetime.
    EXPECT_EQ(v->server_node, s->server_nodes[0].get());
    EXPECT_TRUE(v->enabled);
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(v->section_name, "test");
    EXPECT_EQ(s->section_name, "test");
    EXPECT_EQ(v->server_node->section_name, "test");
    EXPECT_EQ(v->prefix, "T=");
    EXPECT_EQ(v->replacement, "n/a");
}

// ---- test_value_group ----------------------------------------------------

json server_with_id(const std::string &id)
{
    // Starts disabled on purpose, so a server found enabled after the load was switched on by the
    // bridge. The id becomes the section name that nodes refer to.
    return with(anonymous_server, {{"id", id}, {"enabled", 0}});
}

json node_of(const std::string &node_id, const std::string &server_id)
{
    // Two kinds of id meet here. node_id becomes the section name and server_id picks the parent,
    // while the "id" taken from int32_node stays the OPC UA identifier: node_of("n2", "s2") is
    // section n2 below s2 and still ns=1;i=1001.
    return with(int32_node, {{"node_id", node_id}, {"server_id", server_id}});
}

// The server_node text must equal the node_id of a node in the same request. There is no name, so
// the dump shows these values as value('').
json value_on(const std::string &node_id)
{
    return {{"server_node", node_id}, {"enabled", 0}, {"prefix", "<"}, {"postfix", ">"}};
}

// Carries neither scheduling_type nor period; the bridge's patch supplies them, which is why the
// tests expect a period of 1.
const json plain_group = {{"name", "g"}, {"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
                          {"fail_mode", 0}};

// The complete request that the failing cases alter: s1 holds n1 and s2 holds n2, with one value
// on each node. The two-element lists become JSON arrays because their elements are objects, not
// key and value pairs.
json group_request(const json &group = plain_group)
{
    return {{"group", group},
            {"servers", {server_with_id("s1"), server_with_id("s2")}},
            {"server_nodes", {node_of("n1", "s1"), node_of("n2", "s2")}},
            {"group_values", {value_on("n1"), value_on("n2")}}};
}

// Replaces one top-level entry whole. Callers with a single element write json::array(), so that
// the element stays wrapped in an array.
json group_request_with(const std::string &key, const json &entries)
{
    json r = group_request();
    r[key] = entries;
    return r;
}

class value_group_bridge : public testing::TestWithParam<bridge_case> {};

TEST_P(value_group_bridge, loads_or_fails_with_its_lines)
{
    // The master owns the servers, nodes, groups and values together, so a single owner releases
    // the whole result.
    check_case(GetParam(), [](blob_attr *msg) {
        master_owner m(cfg_load_value_group_blobmsg(msg));
        return m != nullptr;
    });
}

// A broken server or node refuses the whole request, whereas a value on an unknown node is only
// dropped: with n1 and n7 the count is 1. The second enabled line of the first case has to follow
// the first value's section name, so it can only come from the second value. In the last case
// scheduling_type 3, period 0 and fail_store 0 give way to the fixed settings, while fail_mode 1
// and the replacement text are kept and show up as any and FAILED.
INSTANTIATE_TEST_SUITE_P(
    cases, value_group_bridge,
    testing::Values(
        // Servers and nodes carry their ids; the group and its values have no name.
        bridge_case{"group",
                    group_request(),
                    true,
                    {"main->server_count=2", "main->value_group_count=1",
                     "server('s1')->section_name='s1'", "server_node('n1')->section_name='n1'",
                     "server('s2')->section_name='s2'", "server_node('n2')->section_name='n2'",
                     "value_group('')->enabled=1", "value_group('')->section_name=''",
                     "value_group('')->scheduling.data.period=1", "value_group('')->value_count=2",
                     "value('')->enabled=1", "value('')->section_name=''", "value('')->enabled=1"}},
        bridge_case{"no_group", without(group_request(), "group"), false,
                    {"value group scheduling type outside range [0;0]",
                     "Missing value group in master struct"}},
        bridge_case{"server_without_id",
                    group_request_with("servers",
                                       json::array({without(server_with_id("s1"), "id")})),
                    false,
                    {"Failed to find id for server", "Failed to append servers to config context"}},
        bridge_case{"server_element_not_a_table",
                    group_request_with("servers", json::array({"s1"})), false,
                    {"Failed to append section to config context: OOM",
                     "Failed to append servers to config context"}},
        bridge_case{"node_without_node_id",
                    group_request_with("server_nodes",
                                       json::array({without(node_of("n1", "s1"), "node_id")})),
                    false,
                    {"Failed to find node id for server node",
                     "Failed to append server nodes to config context"}},
        bridge_case{"node_without_server_id",
                    group_request_with("server_nodes",
                                       json::array({without(node_of("n1", "s1"), "server_id")})),
                    false,
                    {"Failed to find server id for server node",
                     "Failed to append server nodes to config context"}},
        bridge_case{"node_of_no_server",
                    group_request_with("server_nodes", {node_of("n1", "s1"), node_of("n2", "s9")}),
                    false,
                    {"Failed to find parent server for server node",
                     "Failed to append server nodes to config context"}},
        // Only a server parents a node: not another node, not the node itself.
        bridge_case{"node_of_a_node",
                    group_request_with("server_nodes", {node_of("n1", "s1"), node_of("n2", "n1")}),
                    false,
                    {"Failed to find parent server for server node",
                     "Failed to append server nodes to config context"}},
        bridge_case{"node_of_itself",
                    group_request_with("server_nodes", json::array({node_of("n1", "n1")})), false,
                    {"Failed to find parent server for server node",
                     "Failed to append server nodes to config context"}},
        // A value naming no node is left out; the group still loads.
        bridge_case{"value_of_no_node",
                    group_request_with("group_values", {value_on("n1"), value_on("n7")}), true,
                    {"value does not have a corresponding Server Node",
                     "value_group('')->value_count=1"},
                    {"Missing value group in master struct"}},
        bridge_case{"empty_arrays",
                    {{"group", plain_group},
                     {"servers", json::array()},
                     {"server_nodes", json::array()},
                     {"group_values", json::array()}},
                    true, {"main->server_count=0", "value_group('')->value_count=0"}},
        // Arrays of another type are absent: nothing is appended for them.
        bridge_case{"arrays_of_another_type",
                    {{"group", plain_group}, {"servers", "s1"}, {"group_values", {{"a", 1}}}},
                    true, {"main->server_count=0", "value_group('')->value_count=0"}},
        // The request's own scheduling and fail-store fields lose to the patch.
        bridge_case{"patched_fields_win",
                    group_request(with(plain_group, {{"scheduling_type", 3},
                                                      {"period", 0},
                                                      {"fail_mode", 1},
                                                      {"fail_store", 0},
                                                      {"replacement", "FAILED"}})),
                    true,
                    {"value_group('')->scheduling.data.period=1", "value_group('')->fail.mode=any",
                     "value_group('')->fail.store=1",
                     "value_group('')->fail.replacement='FAILED'"}}),
    [](const auto &info) { return info.param.label; });

TEST(value_group_bridge_result, marks_group_values_and_servers_enabled)
{
    // Servers and values are already disabled by their helpers; with the group disabled as well,
    // each enabled flag checked below must have been set by the bridge.
    test_blob::blob msg(group_request(with(plain_group, {{"enabled", 0}})));
    master_owner m(cfg_load_value_group_blobmsg(msg.head()));
    ASSERT_TRUE(m);
    // Both sizes are asserted first because the group and the servers are indexed further down.
    ASSERT_EQ(m->value_groups.size(), 1u);
    ASSERT_EQ(m->servers.size(), 2u);
    const value_group &g = *m->value_groups[0];
    EXPECT_TRUE(g.enabled);
    // The record has no section name at all, which the log prints the same way as an empty one;
    // only this check tells the two apart.
    EXPECT_FALSE(g.section_name.has_value());
    EXPECT_EQ(g.prefix, "[");
    EXPECT_EQ(g.midfix, ",");
    EXPECT_EQ(g.scheduling.type, SCHEDULING_PERIOD);
    EXPECT_EQ(g.scheduling.data.period, 1);
    for (const auto &s : m->servers)
        EXPECT_TRUE(s->enabled);
    ASSERT_EQ(g.values.size(), 2u);
    // Each value reads the node of its own server.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(g.values[i]->enabled);
        ASSERT_TRUE(g.values[i]->server_node);
        // Value 0 sits on n1 and so on s1, value 1 on n2 and so on s2. The index matches only
        // because the helpers list both in the same order and the load keeps it.
        EXPECT_EQ(g.values[i]->server_node->server, m->servers[i].get());
    }
    EXPECT_EQ(m->servers[1]->section_name, "s2");
    // n2 is the second node of the request but the first one of s2, since nodes are stored below
    // their own server.
    EXPECT_EQ(m->servers[1]->server_nodes[0]->section_name, "n2");
}

TEST(value_group_bridge_result, nested_group_fields_do_not_reach_the_group)
{
    // Makes prefix a table and name an array. The patch copies scalars only, so both fields are
    // missing from the group and load as empty text, while midfix and postfix beside them arrive
    // unchanged.
    json group = with(plain_group, {{"prefix", {{"nested", "table"}}}, {"name", {"an", "array"}}});
    test_blob::blob msg(group_request(group));
    master_owner m(cfg_load_value_group_blobmsg(msg.head()));
    ASSERT_TRUE(m);
    const value_group &g = *m->value_groups[0];
    EXPECT_EQ(g.prefix, "");
    EXPECT_EQ(g.name, "");
    EXPECT_EQ(g.midfix, ",");
    EXPECT_EQ(g.postfix, "]");
}

TEST(value_group_bridge_result, refuses_a_null_request)
{
    test_log::capture log(7);
    EXPECT_EQ(cfg_load_value_group_blobmsg(nullptr), nullptr);
    EXPECT_EQ(cfg_load_value_blobmsg(nullptr), nullptr);
    // Exactly two matches: each call reports its null argument once.
    EXPECT_EQ(test_log::count(log.stop(), "invalid arguments"), 2u);
}

// ---- the patch of the group table ----------------------------------------

struct field {
    int type;
    std::string name;
};

// Expects a plain blob whose attributes start right after its header; a named table would need its
// name skipped first. The names are copied into strings, so the result does not depend on the
// buffer afterwards.
std::vector<field> fields_of(const struct blob_attr *root)
{
    std::vector<field> out;
    struct blob_attr *f;
    size_t rem;
    blob_for_each_attr(f, root, rem) out.push_back({blobmsg_type(f), blobmsg_name(f)});
    return out;
}

// Ties the buffer to a scope, so it is freed even when an ASSERT leaves the test early. The braces
// after buf zero it, which blob_buf_init() relies on: it looks at the old contents to see whether
// memory is already there.
struct blob_buffer {
    struct blob_buf buf {};
    blob_buffer() { blob_buf_init(&buf, 0); }
    ~blob_buffer() { blob_buf_free(&buf); }
};

TEST(patch_group, copies_scalars_in_order_then_adds_the_fixed_settings)
{
    test_blob::blob request(json{{"group",
                                  {{"a", "text"},
                                   {"b", {{"nested", 1}}},
                                   {"c", 7},
                                   {"d", {1, 2}},
                                   {"e", true},
                                   {"f", 2.5}}}});
    // The request has a single field, so the first attribute after the message header is the group
    // table itself.
    struct blob_attr *group = static_cast<struct blob_attr *>(blob_data(request.head()));
    blob_buffer patch;
    // The patch fills a buffer that the caller has initialised and reports success as 0.
    ASSERT_EQ(cfg_patch_group_blobmsg(&patch.buf, group), 0);

    std::vector<field> got = fields_of(patch.buf.head);
    // The table b and the array d are dropped, leaving four scalars, and three fixed settings
    // follow: seven in all. A JSON bool travels as INT8, which is how blobmsg stores booleans.
    std::vector<std::pair<int, std::string>> expected = {
        {BLOBMSG_TYPE_STRING, "a"},          {BLOBMSG_TYPE_INT32, "c"},
        {BLOBMSG_TYPE_INT8, "e"},            {BLOBMSG_TYPE_DOUBLE, "f"},
        {BLOBMSG_TYPE_INT32, "scheduling_type"}, {BLOBMSG_TYPE_INT32, "period"},
        {BLOBMSG_TYPE_INT32, "fail_store"}};
    // Guards the loop, which indexes both vectors with the same counter.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, expected[i].first) << i;
        EXPECT_EQ(got[i].name, expected[i].second) << i;
    }

    // Payloads are copied unchanged; the fixed values are 0, 1, 1.
    std::vector<struct blob_attr *> attrs;
    struct blob_attr *f;
    size_t rem;
    // Collects pointers into the patch buffer, which stay valid because nothing is added to it
    // afterwards. Positions follow the list above: 0 to 3 are a, c, e and f, and 4 to 6 the fixed
    // settings.
    blob_for_each_attr(f, patch.buf.head, rem) attrs.push_back(f);
    EXPECT_STREQ(blobmsg_get_string(attrs[0]), "text");
    EXPECT_EQ(blobmsg_get_u32(attrs[1]), 7u);
    EXPECT_TRUE(blobmsg_get_bool(attrs[2]));
    // An exact comparison is fine here, as 2.5 has an exact binary form.
    EXPECT_EQ(blobmsg_get_double(attrs[3]), 2.5);
    EXPECT_EQ(blobmsg_get_u32(attrs[4]), 0u);
    EXPECT_EQ(blobmsg_get_u32(attrs[5]), 1u);
    EXPECT_EQ(blobmsg_get_u32(attrs[6]), 1u);
}

// ---- malformed input -----------------------------------------------------

// A message whose only field claims more bytes than the message holds.
class truncated_message {
public:
    truncated_message()
    {
        test_blob::blob good(json({{"group", {{"name", "g"}}}, {"server", {{"url", "x"}}}}));
        // The raw length includes the four header bytes of the message, so the copy is complete.
        size_t raw = blob_raw_len(good.head());
        // The bytes are copied because the blob they come from ends with this constructor.
        bytes_.assign(reinterpret_cast<const char *>(good.head()),
                      reinterpret_cast<const char *>(good.head()) + raw);
        // Inflate the first field's length by 64 KiB (bits 16-23 of its big-endian header).
        unsigned char *field = reinterpret_cast<unsigned char *>(bytes_.data()) + 4;
        // Byte 0 of the header holds a flag and the id and stays as it is. Byte 1 is the top byte
        // of the 24-bit length, 0 for a field this short, so adding 1 makes it claim 65536 bytes
        // more. The length of the enclosing message is not touched, and that mismatch is what the
        // bridges must notice.
        field[1] = static_cast<unsigned char>(field[1] + 1);
    }
    // The pointer leads into this object's own bytes and is valid only as long as the object
    // lives.
    struct blob_attr *head() { return reinterpret_cast<struct blob_attr *>(bytes_.data()); }

private:
    std::vector<char> bytes_;
};

TEST(malformed_request, never_loads_beyond_the_message)
{
    truncated_message msg;
    test_log::capture log(7);
    // Each result goes into an owner, so a record loaded against expectation would still be
    // released after the check fails.
    master_owner m(cfg_load_value_group_blobmsg(msg.head()));
    value_owner v(cfg_load_value_blobmsg(msg.head()));
    server_owner s(cfg_load_server_node_blobmsg(msg.head()));
    server_owner t(cfg_load_server_blobmsg(msg.head()));
    // Ends the capture without reading it: only the refusals count here, not their wording.
    log.stop();
    EXPECT_FALSE(m);
    EXPECT_FALSE(v);
    EXPECT_FALSE(s);
    EXPECT_FALSE(t);
}

}  // namespace
