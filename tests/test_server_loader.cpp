// The server loader: options, security material and child nodes.
#include "cfg/server_loader.h"
#include "cfg/section_walk.h"
#include "log/reason.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/zonf_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// The closing line of a security failure: in the tables below it follows the message of the step
// that went wrong.
const char *const SECURITY_FAILURE = "server security configuration loading failure";
const char *const ALL_OR_NONE =
    "Invalid configuration - certificate path, key path, applicationURI needs to either be all "
    "configured or none of them configured";

class ServerLoader : public testing::Test {
protected:
    ServerLoader()
    {
        // The three files differ in length (4, 5 and 2 bytes), so a size alone tells which one was
        // read. Their contents are no real certificates or keys: these tests load them as plain
        // bytes.
        cert_ = dir_.write("cert.der", "CERT");
        key_ = dir_.write("key.der", "KEY!!");
        ca_ = dir_.write("ca.der", "CA");
    }

    // A section of type "server" named "srv": base options with patch applied,
    // a null in patch removing the option.
    zonf_section *add_server(const json &patch)
    {
        // These options load as they stand, so a refusal can be put down to the patch of its case.
        json options = {{"url", "opc.tcp://127.0.0.1:4840"}, {"timeout", 1000},
                        {"identity", 0}, {"security_mode", 0}};
        for (auto &[k, v] : patch.items()) {
            if (v.is_null())
                options.erase(k);
            else
                options[k] = v;
        }
        return ctx_.add(options, "server", "srv");
    }

    // Loads with the log captured; the messages end up in log_.
    server *load(zonf_section *section)
    {
        // The capture covers just this one load, and log_ is replaced each time, so counts and
        // orders are not mixed up with earlier cases.
        test_log::capture c;
        server *s = cfg_load_server(ctx_, section);
        log_ = c.stop();
        return s;
    }

    test_fs::temp_dir dir_;
    std::string cert_, key_, ca_;
    test_zonf::context ctx_;
    std::string log_;
};

struct server_case {
    const char *what;
    json patch;
    // The order matters: the cause comes first, then the message of the step that gave up because
    // of it.
    std::vector<std::string> messages;  // in order; empty: loads
};

TEST_F(ServerLoader, OptionsTable)
{
    const std::string &cert = cert_, &key = key_;
    const std::string missing = dir_.at("missing");
    // Each limit is tried on both sides: a timeout of 9 or 3600001 is refused, 10 and 3600000
    // load. A missing number gets the same message as one out of range. In mode 0 the certificate
    // is read before the all-or-none check, so its size is logged ahead of the refusal. An empty
    // application_uri alone counts as configured, yet three empty options load. Trust list entries
    // are numbered from 0, so the second one is certificate[1].
    const server_case cases[] = {
        {"base", json::object(), {}},
        {"no url", {{"url", nullptr}}, {"server does not have a url"}},
        {"no timeout", {{"timeout", nullptr}}, {"server timeout outside [10;3600000]"}},
        {"timeout 9", {{"timeout", 9}}, {"server timeout outside [10;3600000]"}},
        {"timeout 3600001", {{"timeout", 3600001}}, {"server timeout outside [10;3600000]"}},
        {"timeout 10", {{"timeout", 10}}, {}},
        {"timeout 3600000 as text", {{"timeout", "3600000"}}, {}},
        {"identity 2", {{"identity", 2}}, {"server unknown identity type"}},
        {"no identity", {{"identity", nullptr}}, {"server unknown identity type"}},
        {"user without name", {{"identity", 1}, {"password", "p"}}, {"server does not have a username"}},
        {"user without password", {{"identity", 1}, {"username", "u"}}, {"server does not have a password"}},
        {"security mode 3", {{"security_mode", 3}},
         {"server security mode outside [0;2]", SECURITY_FAILURE}},
        {"no security mode", {{"security_mode", nullptr}},
         {"server security mode outside [0;2]", SECURITY_FAILURE}},
        {"mode 2 without uri", {{"security_mode", 2}, {"certificate", cert}, {"key", key}},
         {"server does not have application URI", SECURITY_FAILURE}},
        {"mode 1 without certificate", {{"security_mode", 1}, {"application_uri", "urn:c"}, {"key", key}},
         {"server does not have certificate path", SECURITY_FAILURE}},
        {"mode 1 without key", {{"security_mode", 1}, {"application_uri", "urn:c"}, {"certificate", cert}},
         {"server does not have key path", SECURITY_FAILURE}},
        {"mode 1 certificate missing",
         {{"security_mode", 1}, {"application_uri", "urn:c"}, {"certificate", missing}, {"key", key}},
         {"failed to open '" + missing + "'", "server certificate reading failed", SECURITY_FAILURE}},
        {"mode 1 key missing",
         {{"security_mode", 1}, {"application_uri", "urn:c"}, {"certificate", cert}, {"key", missing}},
         {"failed to open '" + missing + "'", "server key reading failed", SECURITY_FAILURE}},
        {"mode 0 certificate only", {{"certificate", cert}},
         {"file '" + cert + "' size 4", ALL_OR_NONE, SECURITY_FAILURE}},
        {"mode 0 empty uri only", {{"application_uri", ""}}, {ALL_OR_NONE, SECURITY_FAILURE}},
        {"mode 0 all three empty", {{"application_uri", ""}, {"certificate", ""}, {"key", ""}}, {}},
        {"trust list second missing", {{"tcl", {cert, missing}}},
         {"file '" + cert + "' size 4", "failed to open '" + missing + "'",
          "failed to read TCL certificate[1]", SECURITY_FAILURE}},
        {"trust list empty path", {{"tcl", {""}}},
         {"failed to open ''", "failed to read TCL certificate[0]", SECURITY_FAILURE}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server *s = load(add_server(c.patch));
        // An expected message and a loaded server exclude each other, so the empty list stands for
        // success.
        EXPECT_EQ(s != nullptr, c.messages.empty()) << log_;
        EXPECT_TRUE(test_log::in_order(log_, c.messages));
        if (!c.messages.empty()) {  // one fault, one message (and its step's)
            EXPECT_EQ(test_log::count(log_, c.messages.back()), 1u);
        }
        // Reached with null in the refused cases too, so cfg_free_server() has to accept null.
        cfg_free_server(s);
    }
}

// A trust list past its bounds is refused before any of its files is read:
// a request may name one large file thousands of times.
TEST_F(ServerLoader, TrustListPastItsBoundsIsRefusedUnread)
{
    // One such file is 1572864 bytes and fits under the limit of 2097152; two make 3145728 and do
    // not. So the third case below is refused for the sum and not for a single file.
    const std::string big = dir_.write("big.der", std::string(1536 * 1024, 'x'));
    const struct {
        const char *what;
        std::vector<std::string> tcl;
        const char *message;
    } cases[] = {
        {"65 entries", std::vector<std::string>(65, cert_), "TCL of 65 entries, more than 64"},
        {"1500 entries", std::vector<std::string>(1500, big), "TCL of 1500 entries, more than 64"},
        {"3 MiB in two entries", {cert_, big, big}, "TCL files larger than 2097152 bytes together"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server *s = load(add_server({{"tcl", c.tcl}}));
        EXPECT_EQ(s, nullptr);
        EXPECT_TRUE(test_log::in_order(log_, {c.message, SECURITY_FAILURE})) << log_;
        // A "file '" line with the size is logged for a file that was read, as the options table
        // shows. Its absence proves the order of work: in the third case even the small
        // certificate at the front stays unread, so the sizes have to be added up before the first
        // read.
        EXPECT_EQ(log_.find("file '"), std::string::npos) << log_;
        cfg_free_server(s);
    }
    // 64 entries are the most that load. Naming the same file 64 times is fine: duplicates are
    // kept and each counts as an entry.
    server *within = load(add_server({{"tcl", std::vector<std::string>(64, cert_)}}));
    ASSERT_NE(within, nullptr) << log_;
    EXPECT_EQ(within->security.tcl.size(), 64u);
    cfg_free_server(within);
}

TEST_F(ServerLoader, FieldsOfAFullSection)
{
    // Built without add_server(), so that every option is set here and no value comes from the
    // base options.
    server *s = load(ctx_.add({{"enabled", 1}, {"name", "Plant"}, {"url", "opc.tcp://plant"},
                               {"timeout", 2500}, {"identity", 1}, {"username", "op"},
                               {"password", "pw"}, {"security_mode", 2},
                               {"application_uri", "urn:client"}, {"certificate", cert_},
                               {"key", key_}, {"tcl", {ca_, cert_}}},
                              "server", "srv"));
    ASSERT_NE(s, nullptr) << log_;
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(s->section_name, "srv");
    EXPECT_EQ(s->name, "Plant");
    EXPECT_EQ(s->url, "opc.tcp://plant");
    EXPECT_EQ(s->timeout, 2500);
    // The numbers of the section turn into enum values here: identity 1 means credentials, and
    // security_mode 2 below means sign and encrypt.
    EXPECT_EQ(s->identity.type, IDENTITY_CREDENTIALS);
    EXPECT_EQ(s->identity.username, "op");
    EXPECT_EQ(s->identity.password, "pw");
    EXPECT_EQ(s->security.mode, SECURITY_SIGN_ENCRYPT);
    EXPECT_EQ(s->security.application_URI, "urn:client");
    EXPECT_EQ(std::string(s->security.certificate.begin(), s->security.certificate.end()), "CERT");
    EXPECT_EQ(std::string(s->security.key.begin(), s->security.key.end()), "KEY!!");
    // The list keeps the order of the section, the CA file first and the certificate second.
    ASSERT_EQ(s->security.tcl.size(), 2u);
    EXPECT_EQ(std::string(s->security.tcl[0].begin(), s->security.tcl[0].end()), "CA");
    EXPECT_EQ(std::string(s->security.tcl[1].begin(), s->security.tcl[1].end()), "CERT");
    EXPECT_TRUE(s->server_nodes.empty());
    cfg_free_server(s);
}

TEST_F(ServerLoader, WhatTheOptionsDoNotAskForStaysAbsent)
{
    // The base options have identity 0, so the username and password are dropped although they are
    // given. An enabled value of 7 does not switch the server on.
    server *s = load(add_server({{"enabled", 7}, {"username", "u"}, {"password", "p"}}));
    ASSERT_NE(s, nullptr) << log_;
    EXPECT_FALSE(s->enabled);
    EXPECT_TRUE(s->identity.username.empty());
    EXPECT_TRUE(s->identity.password.empty());
    // A URI that was not given is an empty optional, which is not the same as an empty text.
    EXPECT_FALSE(s->security.application_URI.has_value());
    EXPECT_TRUE(s->security.certificate.empty());
    EXPECT_TRUE(s->security.tcl.empty());
    cfg_free_server(s);
}

TEST_F(ServerLoader, SecurityMaterial)
{
    // The three numbers are expected sizes: bytes of the certificate, bytes of the key and entries
    // in the trust list. Mode 0 still reads the files when all three options are given. A single
    // text under tcl counts as a list of one, and an empty list is no fault.
    struct material_case {
        const char *what;
        json patch;
        size_t certificate, key, tcl;
    } cases[] = {
        {"mode 0 with all three reads them",
         {{"application_uri", "urn:c"}, {"certificate", cert_}, {"key", key_}}, 4, 5, 0},
        {"trust list without texts", {{"tcl", json::array()}}, 0, 0, 0},
        {"trust list of one text", {{"tcl", ca_}}, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server *s = load(add_server(c.patch));
        ASSERT_NE(s, nullptr) << log_;
        EXPECT_EQ(s->security.certificate.size(), c.certificate);
        EXPECT_EQ(s->security.key.size(), c.key);
        EXPECT_EQ(s->security.tcl.size(), c.tcl);
        cfg_free_server(s);
    }
}

TEST_F(ServerLoader, ChildSectionsBecomeNodes)
{
    // Of the five children under this section two are good. The other three are skipped with a
    // message and do not make the server fail to load.
    zonf_section *srv = add_server(json::object());
    // A second section of the same name adopts nothing: children go by identity.
    zonf_section *twin = add_server(json::object());
    // The section type is "anything" on purpose: it is the parent that makes a section a node, not
    // its type.
    ctx_.add({{"name", "Temp"}, {"ns", "2"}, {"type", "1"}, {"id", "Line.Temp"}}, "anything", "n1", srv);
    ctx_.add({{"ns", "0"}, {"type", "9"}, {"id", "1"}}, "server_node", "bad_type", srv);
    // Namespace 0 with numeric id 0 is the null node id of OPC UA. It is well formed but names no
    // node, so it is refused as invalid.
    ctx_.add({{"ns", "0"}, {"type", "0"}, {"id", "0"}}, "server_node", "null_id", srv);
    ctx_.add({{"ns", "0"}, {"type", "0"}}, "server_node", "no_id", srv);
    // A section without a name is still a good node; its section_name just stays empty.
    ctx_.add({{"ns", "0"}, {"type", "0"}, {"id", "2258"}}, "server_node", nullptr, srv);
    ctx_.add({{"ns", "0"}, {"type", "0"}, {"id", "85"}}, "server_node", "elsewhere", twin);

    server *s = load(srv);
    ASSERT_NE(s, nullptr) << log_;
    // Had the node under twin been taken too, there would be three.
    ASSERT_EQ(s->server_nodes.size(), 2u);
    const server_node &first = *s->server_nodes[0];
    EXPECT_EQ(first.section_name, "n1");
    EXPECT_EQ(first.name, "Temp");
    // Each node points back to its server, so the server must keep its address, and a node must
    // not be used after cfg_free_server().
    EXPECT_EQ(first.server, s);
    EXPECT_EQ(first.node.namespaceIndex, 2);
    EXPECT_EQ(first.node.identifierType, UA_NODEIDTYPE_STRING);
    const server_node &unnamed = *s->server_nodes[1];
    EXPECT_FALSE(unnamed.section_name.has_value());
    EXPECT_EQ(unnamed.node.identifier.numeric, 2258u);
    // bad_type gives the first two messages, null_id the third and no_id the last two, which also
    // shows that the children are taken in the order of the sections.
    EXPECT_TRUE(test_log::in_order(
        log_, {"invalid node id type", "server node, node ID is invalid",
               "server node, node ID is invalid", "one of ns, type or data is unavailable",
               "server node, node ID is invalid"}));
    cfg_free_server(s);
}

TEST_F(ServerLoader, MessageLevels)
{
    zonf_section *no_url = add_server({{"url", nullptr}});
    auto run = [&] { cfg_free_server(cfg_load_server(ctx_, no_url)); };
    // The levels are those of syslog: 3 is an error, 7 is debug.
    EXPECT_EQ(test_log::level_of(run, "server does not have a url"), 3);
    EXPECT_EQ(test_log::level_of(run, "entered"), 7);
}

// The walk never holds more than was counted, whatever the listing shows.
TEST(SectionWalk, StopsAtTheCountedNumber)
{
    zonf_section sections[3] = {};
    zonf_section *items[3] = {&sections[0], &sections[1], &sections[2]};
    // The listing shows three sections and the filter below accepts every one, so only the count
    // of 2 passed to cfg_load_each() can end the walk.
    zonf_section_list list{items, 3};
    std::vector<std::unique_ptr<int>> loaded;
    loaded.reserve(2);
    int calls = 0;
    cfg_load_each(
        list, 2, loaded, [](const zonf_section *) { return true; },
        [&](zonf_section *) { ++calls; return new int(calls); });
    EXPECT_EQ(loaded.size(), 2u);
    // The third section is not even loaded, so no object is made that would then have no place in
    // the vector.
    EXPECT_EQ(calls, 2);
}

}  // namespace

// Security modes 1 and 2 with neither certificate nor key given take the
// router's own identity, and its URI unless application_uri names one; one
// of the two alone stays a mistake.
TEST_F(ServerLoader, SecureModesWithoutMaterialTakeTheRouterIdentity)
{
    // In the secure modes empty paths and an empty URI count as not given, so the second case ends
    // like the first. The URI is left unset when the router's identity is used without one of its
    // own. Mode 0 never asks for that identity, and a full set of options takes its place in mode
    // 1.
    struct identity_case {
        const char *what;
        json patch;
        bool router_identity;
        std::optional<std::string> uri;
    } cases[] = {
        {"mode 1, nothing given", {{"security_mode", 1}}, true, std::nullopt},
        {"mode 2, empty paths and uri",
         {{"security_mode", 2}, {"certificate", ""}, {"key", ""}, {"application_uri", ""}}, true,
         std::nullopt},
        {"mode 2, a uri of its own", {{"security_mode", 2}, {"application_uri", "urn:mine"}}, true,
         "urn:mine"},
        {"mode 0, nothing given", json::object(), false, std::nullopt},
        {"mode 1, all three", {{"security_mode", 1}, {"application_uri", "urn:c"}, {"certificate", cert_}, {"key", key_}},
         false, "urn:c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server *s = load(add_server(c.patch));
        ASSERT_NE(s, nullptr) << log_;
        EXPECT_EQ(s->security.router_identity, c.router_identity);
        EXPECT_EQ(s->security.application_URI, c.uri);
        cfg_free_server(s);
    }
    // Exactly one of certificate and key has a value in each of these; an empty text beside it
    // does not make a pair, and neither does a URI.
    for (const json &alone : {json{{"security_mode", 1}, {"key", key_}},
                              json{{"security_mode", 2}, {"certificate", cert_}, {"key", ""}},
                              json{{"security_mode", 1}, {"application_uri", "urn:c"}, {"certificate", ""}, {"key", key_}}}) {
        SCOPED_TRACE(alone.dump());
        // This overload of cfg_load_server() also gives the cause to the caller, so the advice is
        // looked for there and not in the log.
        first_cause why;
        EXPECT_EQ(cfg_load_server(ctx_, add_server(alone), why), nullptr);
        EXPECT_NE(why.text().find("need it with the other; leave out both for the router's own identity"),
                  std::string::npos)
            << why.text();
    }
}
