/*
 * Runs utl_extract_values against a shared demo server and checks the text a group appends, its
 * result (0, 1 for a failed group, -1 for a critical error), the read and fail counters, the log
 * lines and the number of read requests. A configuration owns servers, group and sessions; add()
 * hangs a node on a server and a value on the group, and the tests pass group and sessions to the
 * call. The expected texts come from j(), which already holds the framing that add() sets, so the
 * two must change together.
 */
#include "read/group.h"
#include "read/read.h"

#include "support/log_capture.h"
#include "support/shared_demo_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Owns the buffer that the calls fill. It must not be copied: two holders would free the same
// data. A holder that was never filled frees a null pointer, which does nothing.
struct vector_holder {
    utl_v v{};
    ~vector_holder() { std::free(v.data); }
    std::string text() const { return std::string(reinterpret_cast<char *>(v.data), v.len); }
};

// The text of a value that read the benchmark variable holding n.
std::string j(int n)
{
    // The angle brackets are the prefix and postfix that add() gives a value, so this is the
    // value's whole share of the group's text, without any midfix.
    return "<{\n\t\"Body\": " + std::to_string(n) + "\n}>";
}

// Servers on the fixture and a group whose values read them.
struct configuration {
    std::vector<std::unique_ptr<server>> servers;
    value_group group;
    session_set sessions;  // declared after the servers: it goes before them

    // With a server_count above 1 the entries s0, s1 and so on all carry the same url. One demo
    // server then stands for several, and what is done per server can still be counted.
    configuration(const std::string &url, size_t server_count = 1)
    {
        for (size_t i = 0; i < server_count; ++i) {
            // Held by pointer because nodes keep the address of their server, which must not
            // change when the vector grows.
            auto s = std::make_unique<server>();
            s->enabled = true;
            s->section_name = "s" + std::to_string(i);
            s->url = url;
            s->timeout = 5000;
            servers.push_back(std::move(s));
        }
        group.prefix = "[";
        group.midfix = ",";
        group.postfix = "]";
    }
    // A value reading Bench.n, or an unknown node when n is negative.
    value &add(int n, size_t server_index = 0)
    {
        server &s = *servers[server_index];
        auto node = std::make_unique<server_node>();
        std::string id = n >= 0 ? "Bench." + std::to_string(n) : "Demo.Nothing";
        // Allocates its own copy of the string, so the node id stays valid after id goes out of
        // scope.
        node->node = UA_NODEID_STRING_ALLOC(1, id.c_str());
        node->server = &s;
        auto val = std::make_unique<value>();
        val->enabled = true;
        val->prefix = "<";
        val->postfix = ">";
        val->replacement = "X";
        // The raw pointer is taken before the move below. Moving the unique_ptr into the server
        // leaves the node at the same address, so the pointer stays good as long as the server
        // lives.
        val->server_node = node.get();
        s.server_nodes.push_back(std::move(node));
        group.values.push_back(std::move(val));
        // The reference survives later calls of add(), since the vector holds pointers and only
        // those move when it grows.
        return *group.values.back();
    }
};

constexpr int fails = -1;  // a value whose node does not exist

// One row of the table. nodes, value_reads and a non-empty enabled are matched by index and need
// the same length. result also serves as the expected fail_count and number of "group failure"
// lines, so only 0 and 1 fit.
struct group_case {
    const char *what;
    int32_t mode;
    std::vector<int> nodes;      // Bench numbers, or fails
    std::vector<bool> enabled;   // empty: all enabled
    std::optional<std::string> fail_replacement;
    std::string output;          // what the call appends
    int result;
    std::vector<uint32_t> value_reads;
};

// With nodes 1, fails, 3 the modes part ways: FAIL_NONE puts X in the middle and reads all three,
// while FAIL_ANY stops at the second, so the third has 0 reads and the text is just F. FAIL_ALL
// gives up only when no value could be read; a group without enabled values does not count as
// failed and yields the empty frame.
const group_case group_cases[] = {
    {"three values", FAIL_NONE, {1, 2, 3}, {}, "F", "[" + j(1) + "," + j(2) + "," + j(3) + "]", 0, {1, 1, 1}},
    {"last disabled: no midfix after the second", FAIL_NONE, {1, 2, 3}, {true, true, false}, "F",
     "[" + j(1) + "," + j(2) + "]", 0, {1, 1, 0}},
    {"first disabled", FAIL_NONE, {1, 2, 3}, {false, true, true}, "F",
     "[" + j(2) + "," + j(3) + "]", 0, {0, 1, 1}},
    {"no enabled value", FAIL_ALL, {1, 2}, {false, false}, "F", "[]", 0, {0, 0}},
    {"no values", FAIL_ANY, {}, {}, "F", "[]", 0, {}},
    {"none: a failed value stands as its replacement", FAIL_NONE, {1, fails, 3}, {}, "F",
     "[" + j(1) + ",X," + j(3) + "]", 0, {1, 1, 1}},
    {"none: every value fails", FAIL_NONE, {fails, fails, fails}, {}, "F", "[X,X,X]", 0, {1, 1, 1}},
    {"any: the first failure fails the group", FAIL_ANY, {1, fails, 3}, {}, "F", "F", 1, {1, 1, 0}},
    {"any: all read", FAIL_ANY, {1, 2}, {}, "F", "[" + j(1) + "," + j(2) + "]", 0, {1, 1}},
    {"all: one read is enough", FAIL_ALL, {fails, 2, fails}, {}, "F", "[X," + j(2) + ",X]", 0, {1, 1, 1}},
    {"all: every value fails", FAIL_ALL, {fails, fails, fails}, {}, "F", "F", 1, {1, 1, 1}},
    {"failed group without replacement adds nothing", FAIL_ANY, {fails, 2}, {}, std::nullopt, "", 1, {1, 0}},
};

}  // namespace

TEST(Group, AssemblyRules)
{
    for (const auto &c : group_cases) {
        SCOPED_TRACE(c.what);
        // A fresh configuration for each row, so that counters start at zero and no session
        // carries over.
        configuration conf(shared_demo_server().url());
        conf.group.fail.mode = c.mode;
        conf.group.fail.replacement = c.fail_replacement.value_or("");
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            value &val = conf.add(c.nodes[i]);
            val.enabled = c.enabled.empty() || c.enabled[i];
        }
        vector_holder h;
        // Text that is already in the buffer must survive both outcomes: a group appends behind
        // it, and a failed group may only remove what it added itself.
        ASSERT_EQ(utl_v_add(&h.v, "pre:", 4), 0);
        test_log::capture log(5);
        EXPECT_EQ(utl_extract_values(&conf.group, &h.v, conf.sessions), c.result);
        const std::string &text = log.stop();
        EXPECT_EQ(h.text(), "pre:" + c.output);
        EXPECT_EQ(conf.group.read_count, 1u);
        EXPECT_EQ(conf.group.fail_count, static_cast<uint32_t>(c.result));
        EXPECT_EQ(test_log::count(text, "group failure"), c.result == 1 ? 1u : 0u);
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            const value &val = *conf.group.values[i];
            EXPECT_EQ(val.read_count, c.value_reads[i]) << "value " << i;
            // A failing value must fail as often as it was read, a good one not at all. For nodes
            // 1, fails, 3 under FAIL_ANY the fail counts are 0, 1, 0.
            EXPECT_EQ(val.fail_count, c.nodes[i] == fails ? c.value_reads[i] : 0u) << "value " << i;
        }
    }
}

// A critical error differs from a failed read: the result is -1, no replacement appears, the text
// of values before it is taken back, the group's counters stay at 0 and the value after it is not
// read.
TEST(Group, CriticalValueReadRollsBackEverything)
{
    configuration conf(shared_demo_server().url());
    conf.add(1);
    // Only the value's pointer is cut; the node itself still belongs to its server and is released
    // with it.
    conf.add(2).server_node = nullptr;
    conf.add(3);
    vector_holder h;
    ASSERT_EQ(utl_v_add(&h.v, "pre:", 4), 0);
    test_log::capture log(2);
    EXPECT_EQ(utl_extract_values(&conf.group, &h.v, conf.sessions), -1);
    // The messages climb from the innermost check outwards: the value's arguments, the value, then
    // the loop over the group.
    EXPECT_TRUE(test_log::in_order(log.stop(), {"invalid argument", "critical utl_extract_value() error",
                                                "critical utl_extract_values_loop() fail"}));
    EXPECT_EQ(h.text(), "pre:");
    EXPECT_EQ(conf.group.read_count, 0u);
    EXPECT_EQ(conf.group.fail_count, 0u);
    EXPECT_EQ(conf.group.values[2]->read_count, 0u);
}

TEST(Group, MissingArguments)
{
    // The group stays empty, which also covers utl_enabled_values_ahead asked for an index that
    // does not exist.
    value_group g;
    vector_holder h;
    session_set sessions;
    test_log::capture log(2);
    EXPECT_EQ(utl_extract_values(nullptr, &h.v, sessions), -1);
    EXPECT_EQ(utl_extract_values(&g, nullptr, sessions), -1);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"invalid arguments", "invalid arguments"}));
    EXPECT_EQ(h.v.len, 0u);
    EXPECT_EQ(g.read_count, 0u);
    EXPECT_FALSE(utl_enabled_values_ahead(nullptr, 0));
    EXPECT_FALSE(utl_enabled_values_ahead(&g, 0));
}

namespace {

// The system's own lines (not the stack's), function and message, in order.
std::vector<std::string> own_lines(const std::string &text)
{
    // Reducing a line to function and message leaves strings that two separate runs can be
    // compared by.
    std::vector<std::string> out;
    for (const test_log::line &l : test_log::lines(text))
        if (l.function != "ua_log")
            out.push_back(l.function + ": " + l.message);
    return out;
}

// Values over two servers, interleaved, with failures of several kinds.
void add_mixed_values(configuration &conf)
{
    conf.add(1, 0);
    conf.add(2, 1);
    conf.add(fails, 0);
    // Disabled, so it must leave neither text nor a stray midfix, and its read count must stay 0.
    conf.add(3, 1).enabled = false;
    conf.add(4, 0);
    value &object = conf.add(0, 1);
    // The id from add() owns an allocated string; it has to be released before the numeric id,
    // which owns nothing, overwrites it.
    UA_NodeId_clear(&object.server_node->node);
    object.server_node->node = UA_NODEID_NUMERIC(1, 1000);
    conf.add(5, 1);
}

size_t read_requests(const std::string &text)
{
    // Counts lines written by the OPC UA stack, so the log must be captured at a level that lets
    // them through; the callers use 5.
    return test_log::count(text, "of type ReadRequest");
}

}  // namespace

TEST(Group, OneReadRequestPerServer)
{
    configuration conf(shared_demo_server().url(), 2);
    add_mixed_values(conf);
    vector_holder h;
    test_log::capture log(5);
    EXPECT_EQ(utl_extract_values(&conf.group, &h.v, conf.sessions), 0);
    const std::string &text = log.stop();
    // Six enabled values on two servers cost two requests, yet the text below keeps the order of
    // the group, not that of the servers.
    EXPECT_EQ(read_requests(text), 2u);
    EXPECT_EQ(h.text(), "[" + j(1) + "," + j(2) + ",X," + j(4) + ",X," + j(5) + "]");
    for (const auto &val : conf.group.values)
        EXPECT_EQ(val->read_count, val->enabled ? 1u : 0u);
}

// The batched group logs what reading its values one by one logs, in the same order.
TEST(Group, SameLinesAsReadingValuesOneByOne)
{
    for (bool second_enabled : {true, false}) {
        SCOPED_TRACE(second_enabled ? "both servers enabled" : "second server disabled");
        // Two separate configurations, so that neither run profits from the sessions or counters
        // of the other.
        configuration batched(shared_demo_server().url(), 2);
        configuration single(shared_demo_server().url(), 2);
        add_mixed_values(batched);
        add_mixed_values(single);
        batched.servers[1]->enabled = second_enabled;
        single.servers[1]->enabled = second_enabled;

        vector_holder h;
        std::string group_text;
        {
            // The inner scope ends this capture before the next one begins; group_text is a copy
            // that outlives it.
            test_log::capture log(4);
            EXPECT_EQ(utl_extract_values(&batched.group, &h.v, batched.sessions), 0);
            group_text = log.stop();
        }
        test_log::capture log(4);
        // The group skips disabled values itself; here the loop has to do it for the logs to
        // match.
        for (auto &val : single.group.values)
            if (val->enabled)
                utl_extract_value(val.get(), &h.v, single.sessions);
        EXPECT_EQ(own_lines(group_text), own_lines(log.stop()));
        // Keeps the comparison above from passing on two logs that are equal but hold no failure.
        // The unknown node on the first server supplies this line in both rounds.
        EXPECT_TRUE(test_log::in_order(group_text, {"failure to read node class"}));
        for (size_t i = 0; i < batched.group.values.size(); ++i) {
            EXPECT_EQ(batched.group.values[i]->read_count, single.group.values[i]->read_count) << i;
            EXPECT_EQ(batched.group.values[i]->fail_count, single.group.values[i]->fail_count) << i;
        }
    }
}

TEST(Group, ClosedSessionsAreRenewedOncePerServer)
{
    configuration conf(shared_demo_server().url(), 2);
    add_mixed_values(conf);
    vector_holder h;
    ASSERT_EQ(utl_extract_values(&conf.group, &h.v, conf.sessions), 0);
    const std::string first = h.text();
    // At least one session for each of the two servers; the demo server is shared and may hold
    // more.
    ASSERT_GE(shared_demo_server().close_all_sessions(), 2u);

    // Drops the text but keeps the allocation, so the second result can be compared with the first
    // from its start.
    h.v.len = 0;
    test_log::capture log(5);
    EXPECT_EQ(utl_extract_values(&conf.group, &h.v, conf.sessions), 0);
    const std::string &text = log.stop();
    EXPECT_EQ(test_log::count(text, "expired session, forcing connection reset"), 2u);
    // Two requests per server: one that meets the closed session and one repeated on the new
    // session. Renewing per value instead of per server would raise both counts.
    EXPECT_EQ(read_requests(text), 4u);
    EXPECT_EQ(h.text(), first);
}
