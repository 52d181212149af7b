// check_config through the plug-in and rpc-host: every stored section told,
// with the true cause of each that the reader leaves out, one stored group
// read once on request, and no stored password in any reply; password_from
// takes a stored server's password for one call without it leaving the
// router.
#include "support/e2e.h"
#include "support/web_setup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using nlohmann::json;

namespace {

// The demo server is started with this password and the packages below store it, so a login that
// succeeds shows the stored value was really used. The last test also searches each case's log for
// it.
const char *const stored_password = "Stored-Secret-4711";
const char *const user_name = "operator";

// Holds the one demo server, started with a single account built as user name, colon, password.
// The std::string around user_name is needed because two C strings and a literal cannot be joined
// with +.
struct environment {
    e2e::demo_server server{{"--user", std::string(user_name) + ":" + stored_password}};
};

environment &env()
{
    // Built on the first call and kept until the program ends, so the tests share one server and
    // its url stays the same between them. A test that never calls env(), such as the one for
    // unreadable packages, does not start it.
    static environment e;
    return e;
}

// The rows of a reply by section name.
std::map<std::string, json> rows_of(const json &reply)
{
    // A row without a section name lands under the empty name, and a second row of the same name
    // replaces the first. The size therefore counts distinct names, not rows.
    std::map<std::string, json> rows;
    // A reply without "sections" gives an empty map instead of an exception, so the caller's own
    // size or presence check reports the failure.
    for (const json &row : reply.value("sections", json::array()))
        rows[row.value("section", "")] = row;
    return rows;
}

// With the default empty request the whole package is checked; a request with "group" asks for one
// read of that group instead.
e2e::call_result check(const std::string &package, const json &request = json::object())
{
    e2e::call_options options;
    options.package = package;
    return e2e::call("check_config", request, options);
}

TEST(CheckConfig, TheExamplePackageLoadsWhole)
{
    const std::string package = e2e::example_package(env().server.url());
    e2e::call_result r = check(package);
    ASSERT_EQ(r.reply.value("error", -1), 0) << r.out;
    auto rows = rows_of(r.reply);
    ASSERT_EQ(rows.size(), 16u) << r.out;
    for (const auto &[name, row] : rows) {
        // The fallback given to value() is the opposite of what is expected, here and in the
        // checks below, so a missing field fails the test instead of passing unseen.
        EXPECT_TRUE(row.value("loaded", false)) << row.dump();
        EXPECT_FALSE(row.contains("reason")) << row.dump();
    }
    const json &demo = rows.at("demo");
    EXPECT_EQ(demo.value("type", ""), "server");
    EXPECT_EQ(demo.value("name", ""), "Demo server on this machine");
    EXPECT_EQ(demo.value("password_set", true), false);
    EXPECT_EQ(demo["options"].value("url", ""), env().server.url());
    EXPECT_EQ(rows.at("spare").value("enabled", true), false);
    EXPECT_EQ(rows.at("line1_int32").value("name", ""), "Int32 value");
}

// One stored fault of each kind, each section named with its own cause.
TEST(CheckConfig, EveryLeftOutSectionHasItsTrueReason)
{
    // One faulty section with the exact reason its row must carry. The section name is repeated
    // inside the text, and the two must agree because the row is looked up by it.
    struct fault {
        const char *section;
        const char *text;  // the section, after its config line
        const char *reason;
    };
    const std::string url = env().server.url();
    // The entries lean on each other. A node's section type ends in its server's name and a
    // value's in its group's, so 'orphan_node' belongs to 'short_timeout' and 'group_gone' to
    // 'zero_period'. 'server_gone' goes two steps: it names 'orphan_node', whose server
    // 'short_timeout' fails on its timeout of 5. Renaming or mending one entry changes the reasons
    // expected of those that depend on it.
    const fault faults[] = {
        {"no_url", "config server 'no_url'\n\toption timeout '1000'\n", "option url is missing"},
        {"short_timeout", "config server 'short_timeout'\n\toption url 'x'\n\toption timeout '5'\n",
         "option timeout must be 10 to 3600000 ms"},
        {"no_user", "config server 'no_user'\n\toption url 'x'\n\toption timeout '100'\n\toption identity '1'\n",
         "option username is missing (identity 1 logs in with a user name)"},
        {"mode_9", "config server 'mode_9'\n\toption url 'x'\n\toption timeout '100'\n\toption identity '0'\n"
         "\toption security_mode '9'\n",
         "option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"},
        {"key_alone",
         "config server 'key_alone'\n\toption url 'x'\n\toption timeout '100'\n\toption identity '0'\n"
         "\toption security_mode '1'\n"
         "\toption key '/nonexistent/key.der'\n",
         "option certificate is missing (security modes Sign and SignAndEncrypt need it with the other; "
         "leave out both for the router's own identity)"},
        {"no_file",
         "config server 'no_file'\n\toption url 'x'\n\toption timeout '100'\n\toption identity '0'\n"
         "\toption security_mode '0'\n\tlist tcl '/nonexistent/a.der'\n",
         "option tcl, entry 1: file cannot be used (no such file)"},
        {"bad_node", "config server_node_good 'bad_node'\n\toption ns '1'\n\toption type '7'\n\toption id '1'\n",
         "node identifier is invalid (ns '1', type '7', id '1')"},
        {"orphan_node", "config server_node_short_timeout 'orphan_node'\n\toption ns '1'\n\toption type '0'\n\toption id '1'\n",
         "its server 'short_timeout' did not load"},
        {"lost_node", "config server_node_nowhere 'lost_node'\n\toption ns '1'\n\toption type '0'\n\toption id '1'\n",
         "its server 'nowhere' is not there"},
        {"zero_period", "config value_group 'zero_period'\n\toption scheduling_type '0'\n\toption period '0'\n",
         "option period must be 1 to 86400 s"},
        {"fail_9",
         "config value_group 'fail_9'\n\toption scheduling_type '0'\n\toption period '1'\n\toption fail_mode '9'\n",
         "group option fail_mode must be 0 (none), 1 (any) or 2 (all)"},
        {"no_node_named", "config value_good_group 'no_node_named'\n\toption enabled '1'\n",
         "a value has no option server_node"},
        {"missing_node", "config value_good_group 'missing_node'\n\toption server_node 'nothing'\n",
         "value names server node 'nothing', which is not there"},
        {"unloaded_node", "config value_good_group 'unloaded_node'\n\toption server_node 'bad_node'\n",
         "value names server node 'bad_node', which did not load"},
        {"server_gone", "config value_good_group 'server_gone'\n\toption server_node 'orphan_node'\n",
         "value names server node 'orphan_node', whose server 'short_timeout' did not load"},
        {"group_gone", "config value_zero_period 'group_gone'\n\toption server_node 'n1'\n",
         "its group 'zero_period' did not load"},
        {"odd", "config thing 'odd'\n", "section type 'thing' is none that the reader reads"},
    };
    // The sound part of the package: a server with the demo account, one node, one group and one
    // value in it. The faulty sections are added behind it and some hang on it, such as 'bad_node'
    // on 'good' and 'no_node_named' on 'good_group', so their own fault is the cause told and not
    // a lost parent.
    std::string package = "config server 'good'\n\toption enabled '1'\n\toption url '" + url +
                          "'\n\toption timeout '2000'\n\toption identity '1'\n\toption username '" +
                          user_name + "'\n\toption password '" + stored_password +
                          "'\n\toption security_mode '0'\n\nconfig server_node_good 'n1'\n\toption ns '1'\n\toption type '0'\n"
                          "\toption id '1001'\n\nconfig value_group 'good_group'\n\toption enabled '1'\n"
                          "\toption scheduling_type '0'\n\toption period '1'\n\toption fail_mode '0'\n"
                          "\toption prefix 'v='\n\nconfig value_good_group 'v1'\n\toption enabled '1'\n"
                          "\toption server_node 'n1'\n\toption replacement '?'\n\n";
    for (const fault &f : faults)
        package += std::string(f.text) + "\n";
    e2e::note_stored_passwords(package);
    e2e::call_result r = check(package);
    ASSERT_EQ(r.reply.value("error", -1), 0) << r.out;
    auto rows = rows_of(r.reply);
    // "main" is not in the package text built above, yet a loaded row is expected for it too.
    for (const char *good : {"main", "good", "n1", "good_group", "v1"}) {
        // Presence is asserted before rows[] is used, since rows[] would add an empty entry for a
        // missing name and so upset the count at the end.
        ASSERT_TRUE(rows.count(good)) << good;
        EXPECT_TRUE(rows[good].value("loaded", false)) << rows[good].dump();
    }
    EXPECT_EQ(rows["good"].value("password_set", false), true);
    // The row tells that a password is stored through password_set alone, while the user name is
    // shown as it stands.
    EXPECT_FALSE(rows["good"]["options"].contains("password"));
    EXPECT_EQ(rows["good"]["options"].value("username", ""), user_name);
    for (const fault &f : faults) {
        SCOPED_TRACE(f.section);
        ASSERT_TRUE(rows.count(f.section)) << r.out;
        EXPECT_FALSE(rows[f.section].value("loaded", true));
        EXPECT_EQ(rows[f.section].value("reason", ""), f.reason);
    }
    // Five sound rows and 17 faults make 22. This catches a row that no check above asked for,
    // such as one section told under two names.
    EXPECT_EQ(rows.size(), 5u + std::size(faults));

    // The group read once, as one round of the reader, with the stored password.
    r = check(package, {{"group", "good_group"}});
    ASSERT_EQ(r.reply.value("error", -1), 0) << r.out;
    // The group's prefix 'v=' stands before the body read from node 1001. The value arrives only
    // if the login with the stored password worked.
    EXPECT_EQ(r.reply.value("output", ""), "v={\n\t\"Body\": -2000000000\n}");
    // The four are 'no_node_named', 'missing_node', 'unloaded_node' and 'server_gone', the faulty
    // values of this group. 'group_gone' is not counted because it belongs to 'zero_period'. A new
    // faulty value in 'good_group' changes this number.
    EXPECT_NE(r.reason.find("4 values left out at loading, the first: value 'no_node_named'"),
              std::string::npos) << "[" << r.reason << "]";

    // A group that is stored but did not load is refused with its own cause, the same text as in
    // the table above. 'good' does exist, but as a server, so it gets the same answer as a name
    // that is not there.
    const struct {
        const char *group;
        std::string reason;
    } refused[] = {
        {"zero_period", "option group 'zero_period': the stored group did not load: option period must be 1 to 86400 s"},
        {"no_such", "option group 'no_such' names no stored value group"},
        {"good", "option group 'good' names no stored value group"},
    };
    for (const auto &c : refused) {
        r = check(package, {{"group", c.group}});
        // The reply is the general error only; the cause is found in r.reason.
        EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
        EXPECT_EQ(r.reason, c.reason);
    }
    // A number in place of the name is refused for its type, before any group could be looked up
    // by it.
    r = check(package, {{"group", 5}});
    EXPECT_EQ(r.reason, "option group must be a text");
}

TEST(CheckConfig, AnUnreadablePackageIsSaidSo)
{
    // The quote opened before x is not closed on its line, which makes the text invalid UCI.
    e2e::call_result r = check("config server 'x\n\toption url 'unterminated\n");
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
    EXPECT_EQ(r.reason, "the stored package opcua_client does not load (missing, or not UCI text)");
    // A NUL byte, as flash may hold after a power cut: never handed to libuci.
    r = check(std::string("config server 'x'\n\toption url 'a\0b'\n", 36));
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
    // The NUL sits at offset 32 of the 36 bytes. The length is passed explicitly because a
    // std::string made from the bare literal would end there. Only the words around the byte
    // number are compared, so the number itself is not pinned.
    EXPECT_NE(r.reason.find("holds a NUL byte at byte"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find(": left unread"), std::string::npos) << r.reason;
}

// A request names a stored server's password instead of carrying it.
TEST(PasswordFrom, TakesTheStoredPasswordForOneCall)
{
    const std::string url = env().server.url();
    // Three sections for three outcomes: 'plant' has a password, 'open' is a server without one,
    // and 'group' is no server at all. 'plant' stores no user name, so the request must bring it.
    const std::string package = "config server 'plant'\n\toption url '" + url + "'\n\toption password '" +
                                std::string(stored_password) +
                                "'\n\nconfig server 'open'\n\toption url '" + url + "'\n\n"
                                "config value_group 'group'\n\toption period '1'\n";
    // The same server by another name: were the url not compared, the call would pass.
    std::string other_url = url;
    other_url.replace(other_url.find("127.0.0.1"), 9, "localhost");
    e2e::note_stored_passwords(package);
    // A complete login except for the password, which each case supplies or names in its own way.
    const json login = {{"url", url}, {"timeout", 3000}, {"identity", 1},
                        {"username", user_name}, {"security_mode", 0}};
    // The changes are laid over the login. An empty password beside password_from counts as none
    // given and passes, while a filled one is refused because two sources would compete.
    const struct {
        const char *label;
        json changes;
        int error;
        std::string reason;
    } cases[] = {
        {"stored password", {{"password_from", "plant"}}, 0, ""},
        {"empty password beside it", {{"password_from", "plant"}, {"password", ""}}, 0, ""},
        {"both", {{"password_from", "plant"}, {"password", "typed"}}, 1,
         "options password and password_from: give one of them"},
        {"no such section", {{"password_from", "nothing"}}, 1,
         "option password_from 'nothing' names no stored server section"},
        {"no server section", {{"password_from", "group"}}, 1,
         "option password_from 'group' names no stored server section"},
        {"no password stored", {{"password_from", "open"}}, 1,
         "option password_from 'open': the stored server section has no password"},
        {"another url", {{"password_from", "plant"}, {"url", other_url}}, 1,
         "option password_from 'plant': the stored password goes only to the stored server's url, "
         "not to option url '" + other_url + "'"},
    };
    e2e::call_options options;
    options.package = package;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case, so that one case's changes, such as the other url, do not
        // carry over into the next.
        json request = login;
        request.update(c.changes);
        e2e::call_result r = e2e::call("test_server", request, options);
        EXPECT_EQ(r.reply.value("error", -1), c.error) << r.out;
        EXPECT_EQ(r.reason, c.reason);
        // Checked for refused calls as well as for those that succeed.
        EXPECT_EQ(r.log.find(stored_password), std::string::npos) << "logged";
    }
    // The same in a server table of another method.
    json node_request = {{"server", login}, {"server_node", {{"ns", "1"}, {"type", "0"}, {"id", "1001"}}}};
    // Here password_from stands inside the nested "server" table, not at the top of the request as
    // in the cases above. Reading the node's value shows that the stored password was found there
    // too.
    node_request["server"]["password_from"] = "plant";
    e2e::call_result r = e2e::call("test_server_node", node_request, options);
    EXPECT_EQ(r.reply, e2e::ok_reply("{\n\t\"Body\": -2000000000\n}")) << r.out;
}

}  // namespace
