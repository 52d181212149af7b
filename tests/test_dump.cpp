// The configuration dump, line by line.
#include "support/log_capture.h"
#include "cfg/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// The field lines that run writes, without the trace lines.
lines dumped(const std::function<void()> &run)
{
    // The capture has to exist before the run and is stopped after it; just what is logged between
    // the two is looked at.
    test_log::capture log;
    run();
    lines out;
    for (auto &l : test_log::lines(log.stop())) {
        // The functions log these two on the way in and out. Dropping them lets a test list field
        // lines alone, with indexes that do not depend on nesting.
        if (l.message != "entered" && l.message != "left")
            out.push_back(l.message);
    }
    return out;
}

// Builds a server with each optional part filled in, so the dump has a reason to write each kind
// of line. Tests that need less switch parts off again.
std::unique_ptr<server> secure_server()
{
    auto s = std::make_unique<server>();
    s->enabled = true;
    s->section_name = "srv";
    s->name = "Plant";
    s->url = "opc.tcp://plant:4840";
    s->timeout = 5000;
    s->identity.type = IDENTITY_CREDENTIALS;
    s->identity.username = "operator";
    // Set so that the tests can check that it stays out of the dump.
    s->identity.password = "s3cret";
    s->security.mode = SECURITY_SIGN_ENCRYPT;
    s->security.application_URI = "urn:client";
    // The lengths 3, 2, 1 and 4 all differ, so a size printed on the wrong line would be noticed.
    s->security.certificate = byte_string(3, 'c');
    s->security.key = byte_string(2, 'k');
    s->security.tcl = {byte_string(1, 't'), byte_string(4, 't')};
    auto n = std::make_unique<server_node>();
    n->section_name = "n1";
    n->name = "Temp";
    n->node = UA_NODEID_STRING_ALLOC(2, "Line.Temp");
    // A plain back pointer that owns nothing. It stays valid when the unique_ptr is moved into a
    // master, because the server itself does not move.
    n->server = s.get();
    s->server_nodes.push_back(std::move(n));
    return s;
}

// A group with one value. The scheduling type is not set here, nor are the value's prefix and
// postfix, so the dump also shows what defaults look like.
std::unique_ptr<value_group> group()
{
    auto g = std::make_unique<value_group>();
    g->enabled = true;
    g->section_name = "g";
    g->name = "Line";
    g->scheduling.data.period = 10;
    g->fail.mode = FAIL_ANY;
    // Storing is on, which is what makes the dump write the replacement.
    g->fail.store = 1;
    g->fail.replacement = "n/a";
    g->prefix = "[";
    g->midfix = ",";
    g->postfix = "]";
    auto v = std::make_unique<value>();
    v->enabled = true;
    v->section_name = "test";
    v->name = "temp";
    v->replacement = "-";
    g->values.push_back(std::move(v));
    return g;
}

// The expected lines for secure_server(), in the order written. Certificates and keys appear as
// byte counts, the list as a count and one line per entry, and the password has no line. The node
// follows under its own prefix.
const lines server_lines = {
    "server('srv')->enabled=1",
    "server('srv')->section_name='srv'",
    "server('srv')->name='Plant'",
    "server('srv')->url='opc.tcp://plant:4840'",
    "server('srv')->timeout=5000",
    "server('srv')->identity.type='CREDENTIALS'",
    "server('srv')->identity.username='operator'",
    "server('srv')->security.mode='SIGN & ENCRYPT'",
    "server('srv')->security.application_URI='urn:client'",
    "server('srv')->security.certificate=3B",
    "server('srv')->security.key=2B",
    "server('srv')->security.tcl_size=2",
    "server('srv')->security.tcl[0]=1B",
    "server('srv')->security.tcl[1]=4B",
    "server('srv')->server_node_count=1",
    "server_node('n1')->section_name='n1'",
    "server_node('n1')->name='Temp'",
    "server_node('n1')->node=ns=2;s=Line.Temp",
};

// The expected lines for group(). The unset texts of the value show as '' and still get their
// lines.
const lines group_lines = {
    "value_group('g')->enabled=1",
    "value_group('g')->section_name='g'",
    "value_group('g')->name='Line'",
    "value_group('g')->scheduling.type=period",
    "value_group('g')->scheduling.data.period=10",
    "value_group('g')->fail.mode=any",
    "value_group('g')->fail.store=1",
    "value_group('g')->fail.replacement='n/a'",
    "value_group('g')->prefix='['",
    "value_group('g')->midfix=','",
    "value_group('g')->postfix=']'",
    "value_group('g')->value_count=1",
    "value('test')->enabled=1",
    "value('test')->section_name='test'",
    "value('test')->name='temp'",
    "value('test')->prefix=''",
    "value('test')->postfix=''",
    "value('test')->replacement='-'",
};

TEST(Dump, MasterWithEverything)
{
    master m;
    m.servers.push_back(secure_server());
    m.value_groups.push_back(group());
    // The master's own counts come first, then the servers with their nodes, then the groups with
    // their values.
    lines expected = {"main->enabled=1", "main->server_count=1", "main->value_group_count=1"};
    expected.insert(expected.end(), server_lines.begin(), server_lines.end());
    expected.insert(expected.end(), group_lines.begin(), group_lines.end());
    lines got = dumped([&] { utl_log_master(&m); });
    EXPECT_EQ(got, expected);
    // The comparison above does not stop the test on a mismatch, so this check for the password
    // runs even when the lines differ.
    for (auto &l : got)
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
}

TEST(Dump, EmptyMasterStillSaysEnabled)
{
    master m;
    EXPECT_EQ(dumped([&] { utl_log_master(&m); }),
              (lines{"main->enabled=1", "main->server_count=0", "main->value_group_count=0"}));
}

// Each dump function takes null and still logs its way in and out. messages() is used here because
// dumped() would hide these two lines.
TEST(Dump, NullWritesOnlyTraceLines)
{
    const std::function<void()> runs[] = {
        [] { utl_log_master(nullptr); },      [] { utl_log_server(nullptr); },
        [] { utl_log_server_node(nullptr); }, [] { utl_log_value_group(nullptr); },
        [] { utl_log_value(nullptr); },
    };
    for (auto &run : runs) {
        test_log::capture log;
        run();
        EXPECT_EQ(test_log::messages(log.stop()), (lines{"entered", "left"}));
    }
}

// The user name and the certificates are still in the object; type and mode alone decide whether
// their lines appear.
TEST(Dump, AnonymousWithoutSecurityShowsNeitherUserNorSecurity)
{
    auto s = secure_server();
    s->identity.type = IDENTITY_ANONYMOUS;
    s->security.mode = SECURITY_NONE;  // the material it still holds stays unseen
    s->server_nodes.clear();
    EXPECT_EQ(dumped([&] { utl_log_server(s.get()); }),
              (lines{"server('srv')->enabled=1", "server('srv')->section_name='srv'",
                     "server('srv')->name='Plant'", "server('srv')->url='opc.tcp://plant:4840'",
                     "server('srv')->timeout=5000", "server('srv')->identity.type='ANONYMOUS'",
                     "server('srv')->security.mode='NONE'", "server('srv')->server_node_count=0"}));
}

// One setting of the group's failure handling and the lines it should give.
struct fail_case {
    int32_t mode;
    int32_t store;
    lines fail_lines;
};

// With mode none, store is not shown even if it is 1. Otherwise store gets a line, and the
// replacement follows only when store is 1. An unknown mode such as 7 is treated like a set one.
TEST(Dump, FailLinesFollowModeAndStore)
{
    const fail_case cases[] = {
        {FAIL_NONE, 1, {"value_group('g')->fail.mode=none"}},
        {FAIL_ALL, 0, {"value_group('g')->fail.mode=all", "value_group('g')->fail.store=0"}},
        {FAIL_ANY, 1, {"value_group('g')->fail.mode=any", "value_group('g')->fail.store=1",
                       "value_group('g')->fail.replacement='n/a'"}},
        {7, 0, {"value_group('g')->fail.mode=UNKNOWN", "value_group('g')->fail.store=0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        auto g = group();
        g->fail.mode = c.mode;
        g->fail.store = c.store;
        // Removes the value's lines, which play no part here.
        g->values.clear();
        lines got = dumped([&] { utl_log_value_group(g.get()); });
        ASSERT_GE(got.size(), 5 + c.fail_lines.size());
        // Five lines come first: enabled, section_name, name, scheduling.type and the period. For
        // the third case the failure lines are 5 to 7 and the prefix line is 8.
        EXPECT_EQ(lines(got.begin() + 5, got.begin() + 5 + c.fail_lines.size()), c.fail_lines);
        // The prefix line directly behind them shows that no further failure line was written.
        EXPECT_EQ(got[5 + c.fail_lines.size()], "value_group('g')->prefix='['");
    }
}

TEST(Dump, AbsentTextsShowEmpty)
{
    value v;
    EXPECT_EQ(dumped([&] { utl_log_value(&v); }),
              (lines{"value('')->enabled=0", "value('')->section_name=''", "value('')->name=''",
                     "value('')->prefix=''", "value('')->postfix=''", "value('')->replacement=''"}));
    server s;
    // One number past the known range and, below, one before it. Both must give a text rather than
    // index outside a table of names.
    s.identity.type = 5;
    s.security.mode = -1;
    lines got = dumped([&] { utl_log_server(&s); });
    EXPECT_EQ(got[3], "server('')->url=''");
    EXPECT_EQ(got[5], "server('')->identity.type='UNKNOWN'");
    // Index 6 follows straight after the identity type, so an unknown type writes no user name
    // line.
    EXPECT_EQ(got[6], "server('')->security.mode='UNKNOWN'");
}

TEST(Dump, LongSectionNameCutsThePrefixAt255)
{
    value v;
    v.section_name = std::string(300, 'x');
    // "value('" has 7 characters, so 248 of the 300 x's fit into 255. The closing "')->" is cut
    // off and the field name follows the last x directly.
    const std::string prefix = ("value('" + *v.section_name).substr(0, 255);
    lines got = dumped([&] { utl_log_value(&v); });
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], prefix + "enabled=0");
    EXPECT_EQ(got[5], prefix + "replacement=''");
}

// A numeric id in namespace 0 prints without its namespace, unlike the "ns=2;s=Line.Temp" above.
// The node is the last line of the dump, hence back().
TEST(Dump, NodeIdentifierForms)
{
    server_node n;
    n.section_name = "n";
    n.node = UA_NODEID_NUMERIC(0, 2258);
    EXPECT_EQ(dumped([&] { utl_log_server_node(&n); }).back(), "server_node('n')->node=i=2258");
}

// A node whose identifier cannot be printed, beside one that can.
std::unique_ptr<server> server_with_unprintable_node()
{
    auto s = secure_server();
    auto n = std::make_unique<server_node>();
    n->section_name = "bad";
    n->node = UA_NODEID_NUMERIC(1, 5);
    // 42 is no known identifier type, so printing the id fails.
    n->node.identifierType = static_cast<UA_NodeIdType>(42);  // owns nothing either way
    n->server = s.get();
    // Added behind the good node, at index 1, where the test below looks for it.
    s->server_nodes.push_back(std::move(n));
    return s;
}

// The level of each line of a dump: trace 7, the failed print 2, fields 4.
int level_of_line(const std::string &message)
{
    // The expected lines are filtered by these numbers, so a message logged at a new level has to
    // be added here.
    if (message == "entered" || message == "left")
        return 7;
    return message == "UA_NodeId_print() fail" ? 2 : 4;
}

// At every level a dump writes exactly the lines of the full dump that pass
// it, in the same order, though it skips making the others.
TEST(Dump, EachLevelWritesThePassingLinesOfTheFullDump)
{
    master m;
    m.servers.push_back(server_with_unprintable_node());
    m.value_groups.push_back(group());
    const std::function<void()> runs[] = {
        [&] { utl_log_master(&m); },
        [&] { utl_log_server(m.servers[0].get()); },
        [&] { utl_log_server_node(m.servers[0]->server_nodes[1].get()); },
        [&] { utl_log_value_group(m.value_groups[0].get()); },
    };
    for (size_t r = 0; r < std::size(runs); ++r) {
        lines full;
        {
            // Level 7 is the highest in use, so this gives the full dump. The block ends this
            // capture before the next one starts.
            test_log::capture log(7);
            runs[r]();
            full = test_log::messages(log.stop());
        }
        // The runs through the unprintable node show its failure at level 2.
        const bool has_bad_node = r < 3;
        // Makes sure that the full dump holds the failure line where it should; without this, the
        // comparison below could pass with the line missing everywhere.
        EXPECT_EQ(std::count(full.begin(), full.end(), "UA_NodeId_print() fail"), has_bad_node ? 1 : 0);
        // Levels 0 and 1 let nothing through, 2 and 3 just the failed print, 4 to 6 the fields as
        // well, and 7 and 8 everything. Both ends go one step past the levels in use.
        for (int level = 0; level <= 8; ++level) {
            SCOPED_TRACE("dump " + std::to_string(r) + " at level " + std::to_string(level));
            lines expected;
            for (const auto &l : full)
                if (level_of_line(l) <= level)
                    expected.push_back(l);
            test_log::capture log(level);
            runs[r]();
            EXPECT_EQ(test_log::messages(log.stop()), expected);
        }
    }
}

TEST(Dump, FieldLinesAreWarnings)
{
    value v;
    // Level 4 is what level_of_line() above assumes for field lines; this checks it on a real one.
    EXPECT_EQ(test_log::level_of([&] { utl_log_value(&v); }, "value('')->enabled=0"), 4);
}

}  // namespace
