// Release of the configuration records and the lookups by section name.
#include "cfg/lookup.h"
#include "cfg/model.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <open62541/client.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Builds small configuration trees by hand, then checks what their release logs and which node a
// lookup by section name returns. sample_master() supplies the tree used by the larger tests, each
// of which builds a fresh one and must hand it back through cfg_free_master(), because it is a raw
// pointer. The release tests compare the captured entered and left lines with a list computed from
// the shape of that tree, while the lookup tests compare returned pointers with positions in it.
// Changing the sample therefore means changing the counts and indexes in both groups.
std::unique_ptr<server_node> node_named(std::optional<std::string> section_name)
{
    auto n = std::make_unique<server_node>();
    n->section_name = std::move(section_name);
    return n;
}

std::unique_ptr<value> value_named(std::optional<std::string> section_name)
{
    auto v = std::make_unique<value>();
    // Passing nullopt leaves the record without a name, which is not the same as an empty one.
    v->section_name = std::move(section_name);
    return v;
}

// Two servers: {"a", "B", unnamed} and {"a", "c"}; two groups: {"v1"} and {"v2", "v1"}.
master *sample_master()
{
    auto *m = new master();
    for (auto names : {std::vector<std::optional<std::string>>{"a", "B", std::nullopt},
                       std::vector<std::optional<std::string>>{"a", "c"}}) {
        auto s = std::make_unique<server>();
        for (auto &name : names) {
            s->server_nodes.push_back(node_named(name));
            // The back link is a plain pointer. It survives the move of s into the master below,
            // since only the owning pointer moves and the server stays where it is.
            s->server_nodes.back()->server = s.get();
        }
        m->servers.push_back(std::move(s));
    }
    for (auto names : {std::vector<std::string>{"v1"}, std::vector<std::string>{"v2", "v1"}}) {
        auto g = std::make_unique<value_group>();
        for (auto &name : names)
            g->values.push_back(value_named(name));
        m->value_groups.push_back(std::move(g));
    }
    return m;
}

// Reduces each captured line to its function and message, so the expectations do not depend on the
// other parts of a log line.
std::vector<std::string> trace(const std::string &text)
{
    std::vector<std::string> out;
    for (auto &l : test_log::lines(text))
        out.push_back(l.function + " " + l.message);
    return out;
}

TEST(Release, NullGivesNullWithOnlyTraceLines)
{
    test_log::capture c;
    EXPECT_EQ(cfg_free_master(nullptr), nullptr);
    EXPECT_EQ(cfg_free_server(nullptr), nullptr);
    EXPECT_EQ(cfg_free_server_node(nullptr), nullptr);
    EXPECT_EQ(cfg_free_value_group(nullptr), nullptr);
    EXPECT_EQ(cfg_free_value(nullptr), nullptr);
    std::vector<std::string> expected;
    for (const char *f : {"cfg_free_master", "cfg_free_server", "cfg_free_server_node",
                          "cfg_free_value_group", "cfg_free_value"}) {
        expected.push_back(std::string(f) + " entered");
        expected.push_back(std::string(f) + " left");
    }
    // The whole list is compared, so exactly ten lines are allowed, two for each of the five
    // functions; an added warning about null would fail.
    EXPECT_EQ(trace(c.stop()), expected);
}

TEST(Release, MasterReleasesServersWithNodesThenGroupsWithValues)
{
    master *m = sample_master();
    // A string node ID allocated on the heap gives the release something to free inside a node.
    // The trace cannot show whether that happened, but a leak checker can.
    m->servers[1]->server_nodes.front()->node = UA_NODEID_STRING_ALLOC(1, "owned payload");
    // Started after the tree is built, so the log holds the release alone.
    test_log::capture c;
    m = cfg_free_master(m);
    EXPECT_EQ(m, nullptr);
    auto t = trace(c.stop());
    std::vector<std::string> expected = {"cfg_free_master entered"};
    // The numbers are the node counts of the two sample servers. Each node's pair of lines must
    // fall between the entered and left lines of its server, and both servers come before the
    // first group.
    for (int nodes : {3, 2}) {
        expected.push_back("cfg_free_server entered");
        for (int i = 0; i < nodes; ++i) {
            expected.push_back("cfg_free_server_node entered");
            expected.push_back("cfg_free_server_node left");
        }
        expected.push_back("cfg_free_server left");
    }
    for (int values : {1, 2}) {
        expected.push_back("cfg_free_value_group entered");
        for (int i = 0; i < values; ++i) {
            expected.push_back("cfg_free_value entered");
            expected.push_back("cfg_free_value left");
        }
        expected.push_back("cfg_free_value_group left");
    }
    expected.push_back("cfg_free_master left");
    EXPECT_EQ(t, expected);
}

TEST(Release, LinksAreLeftAlone)
{
    // Lives on the stack, so a release that followed the link and freed the node would be an
    // invalid free.
    server_node n;
    n.node = UA_NODEID_STRING_ALLOC(2, "kept");
    auto *v = new value();
    v->server_node = &n;
    EXPECT_EQ(cfg_free_value(v), nullptr);
    // Wraps the literal without copying it, so there is nothing to clear.
    UA_String kept = UA_STRING(const_cast<char *>("kept"));
    EXPECT_TRUE(UA_String_equal(&n.node.identifier.string, &kept));
}

struct node_case {
    const char *name;
    int server;  // -1: no match
    int node;
};

TEST(Lookup, ServerNodeBySectionName)
{
    master *m = sample_master();
    // The name "a" exists in both servers and "B" only in the first, so the table covers order of
    // search, case and exact length: "a " with a trailing space must not match "a".
    const node_case cases[] = {
        {"a", 0, 0},         // the first server's node wins over the second's
        {"B", 0, 1},
        {"c", 1, 1},
        {"b", -1, 0},        // case-sensitive
        {"A", -1, 0},
        {"", -1, 0},         // an unnamed node is never found, not even by ""
        {"a ", -1, 0},       // whole text
        {nullptr, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        server_node *found = utl_find_server_node(m, c.name);
        if (c.server < 0) {
            EXPECT_EQ(found, nullptr);
            // For a name without a match the node index means nothing and is not used.
            continue;
        }
        EXPECT_EQ(found, m->servers[c.server]->server_nodes[c.node].get());
        // The search within the one server must agree with the search over all of them.
        EXPECT_EQ(utl_find_server_node_in_server(m->servers[c.server].get(), c.name), found);
    }
    // "B" belongs to the first server, so a search confined to the second must not reach it.
    EXPECT_EQ(utl_find_server_node_in_server(m->servers[1].get(), "B"), nullptr);
    cfg_free_master(m);
}

TEST(Lookup, EmptyOrAbsentContainers)
{
    // A master without servers gives the same null as no master at all.
    master empty;
    EXPECT_EQ(utl_find_server_node(nullptr, "a"), nullptr);
    EXPECT_EQ(utl_find_server_node(&empty, "a"), nullptr);
    EXPECT_EQ(utl_find_server_node_in_server(nullptr, "a"), nullptr);
}

}  // namespace
