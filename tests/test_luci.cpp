// Real LuCI in headless Chromium: uhttpd with its ucode handler serving
// luci-base and the bootstrap theme, rpcd with its ucode plug-in and the
// OpenWrt plug-in, the LuCI application of this tree, in the daemons'
// mount namespace, against the demo server. tests/web/luci_test.js walks
// the web interface (see its head for the steps); this suite judges what
// each step showed. The script keeps a screenshot of each step in
// BUILD_DIR/luci-screenshots.
#include "address_space.h"
#include "support/certs.h"
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/ubus_web.h"
#include "support/web_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string chromium = "/usr/bin/chromium";
const std::string driver = SOURCE_DIR "/tests/web/luci_test.js";
const std::string screenshots = BUILD_DIR "/luci-screenshots";
const std::string demo_user = "operator";
const std::string demo_password = "Plant-Pw-71c2";

// The application's views as its menu names them: {path below
// /cgi-bin/luci/, its view (action.path), its order}; empty when the tree
// has no application.
struct view_entry {
    std::string page, view;
    int order = 0;
};

std::vector<view_entry> application_views()
{
    fs::path menus = e2e::luci_application + "/root/usr/share/luci/menu.d";
    std::vector<view_entry> views;
    if (!fs::is_directory(menus))
        return views;
    for (const auto &file : fs::directory_iterator(menus)) {
        std::ifstream in(file.path());
        const json menu = json::parse(in);
        for (const auto &[where, entry] : menu.items())
            if (e2e::member_at(entry, "/action/type") == "view")
                views.push_back({where, e2e::member_at(entry, "/action/path").get<std::string>(),
                                 entry.value("order", 0)});
    }
    return views;
}

// The first view (the lowest order), where the application opens.
std::string application_page()
{
    std::vector<view_entry> views = application_views();
    auto first = std::min_element(views.begin(), views.end(),
                                  [](const auto &a, const auto &b) { return a.order < b.order; });
    return first == views.end() ? std::string() : first->page;
}

// The page of the view whose path ends in /name.
std::string page_of_view(const std::string &name)
{
    for (const view_entry &v : application_views())
        if (v.view.size() > name.size() && v.view.ends_with("/" + name))
            return v.page;
    return {};
}

// A text without its white space: the views print a value's JSON laid out.
std::string compact(std::string text)
{
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

// The answer box of a call showed success (its classes: alert-message
// success and the theme's others).
bool succeeded(const json &answer)
{
    return answer["style"].is_string() &&
           (" " + answer["style"].get<std::string>() + " ").find(" success ") != std::string::npos;
}

json plan(std::uint16_t port, const std::string &url, const std::string &trust_dir)
{
    auto login = [](const e2e::web_login &l) { return json{{"user", l.user}, {"password", l.password}}; };
    return {
        {"base", "http://127.0.0.1:" + std::to_string(port)},
        {"chromium", chromium},
        {"screenshots", screenshots},
        {"admin", login(e2e::admin_login)},
        {"reader", login(e2e::granted_login)},
        {"page", application_page()},
        {"values_page", page_of_view("values")},
        {"check_page", page_of_view("check")},
        {"server", {{"section", "plant"}, {"url", url}, {"user", demo_user}, {"password", demo_password},
                    {"mode", "SignAndEncrypt"}, {"timeout", "6000"}}},
        {"tree", {{"folder", "Demo"}, {"variable", "UInt16"}}},
        {"group", {{"section", "line"}, {"prefix", "["}, {"midfix", ","}, {"postfix", "]"}}},
        {"value", {{"section", "line_u16"}, {"prefix", "u="}}},
        {"server_trust_dir", trust_dir},
    };
}

class luci : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // With its certificate: endpoints of every mode; it trusts the
        // client certificates of its folder alone.
        const test_certs::cert_set &certs = test_certs::certificates();
        server_trust_ = new test_fs::temp_dir;
        server_ = new e2e::demo_server({"--certificate", certs.server.certificate, "--key", certs.server.key,
                                        "--trust-dir", server_trust_->path().string(), "--user",
                                        demo_user + ":" + demo_password});
        router_ = new e2e::daemons(e2e::daemons::host::rpcd,
                                   e2e::luci_options_for(e2e::example_package(server_->url())));
        if (server_->url().empty() || !router_->ready())
            return;
        std::error_code ec;
        fs::remove_all(screenshots, ec);
        test_fs::temp_dir dir;
        std::string plan_file = dir.write("plan.json", plan(router_->web_port(), server_->url(), server_trust_->path().string()).dump());
        run_ = run_process("node", {driver, plan_file}, {.timeout = std::chrono::seconds(240)});
        output_ = e2e::reply_of(run_.out);
        std::ofstream(screenshots + "/steps.json") << run_.out;
    }
    static void TearDownTestSuite()
    {
        delete router_;
        delete server_;
        delete server_trust_;
        router_ = nullptr;
        server_ = nullptr;
        server_trust_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(server_->url().empty()) << server_->startup_error();
        ASSERT_TRUE(router_->ready()) << router_->startup_error();
        ASSERT_TRUE(output_.contains("steps"))
            << "the driver printed no steps (scripts/setup.sh installs Chromium and "
               "tests/web's packages): " << run_.out << run_.err;
        EXPECT_EQ(run_.exit_code, 0) << output_.value("error", "") << run_.err << "\nuhttpd: "
                                     << router_->web_log();
    }

    static json shown(const std::string &name)
    {
        for (const json &s : output_["steps"])
            if (s["name"] == name)
                return s["shown"];
        ADD_FAILURE() << "no step " << name;
        return json::object();
    }

    static test_fs::temp_dir *server_trust_;
    static e2e::demo_server *server_;
    static e2e::daemons *router_;
    static process_result run_;
    static json output_;
};

test_fs::temp_dir *luci::server_trust_ = nullptr;
e2e::demo_server *luci::server_ = nullptr;
e2e::daemons *luci::router_ = nullptr;
process_result luci::run_;
json luci::output_;

// The header names the board that procd's system object gives (the
// tests' stand-in), so the theme's templates ran on the platform's ucode.
TEST_F(luci, asks_for_a_login_then_shows_the_menu)
{
    json opened = shown("opened");
    EXPECT_EQ(opened["login_form"], true) << opened;

    json in = shown("logged_in");
    EXPECT_EQ(in["brand"], "test-router") << in;
    EXPECT_EQ(in["login_form"], false) << in << router_->web_log();
    EXPECT_EQ(in["logout"], true) << in;
    EXPECT_EQ(in["alerts"], json::array()) << in;
    EXPECT_NE(in["menu"].dump().find("Services"), std::string::npos) << in;

    json out = shown("logged_out");
    EXPECT_EQ(out["login_form"], true) << out;
}

TEST_F(luci, opens_the_application_under_services)
{
    if (application_page().empty())
        GTEST_SKIP() << "no LuCI application in " << e2e::luci_application;
    json page = shown("application");
    EXPECT_EQ(page["login_form"], false) << page;
    EXPECT_EQ(page["url"], "/cgi-bin/luci/" + application_page()) << page;
    EXPECT_EQ(page["alerts"], json::array()) << page;
    EXPECT_FALSE(page["heading"].is_null()) << page;
}

// From nothing to a SignAndEncrypt test with a login: the endpoints
// found, its endpoint used, a test that fails on the server's certificate
// beside the tcl field, the certificate trusted from there, a test.
TEST_F(luci, adds_a_server_and_tests_it_with_sign_and_encrypt)
{
    std::string modes = shown("endpoints")["rows"].dump();
    for (const char *mode : {"None", "Sign", "SignAndEncrypt"})
        EXPECT_NE(modes.find(std::string("\"") + mode + "\""), std::string::npos) << mode << modes;
    EXPECT_EQ(shown("used")["security_mode"], "2");
    json untrusted = shown("untrusted");
    EXPECT_EQ(untrusted["verdict"], "Failed") << untrusted;
    EXPECT_NE(untrusted["tcl_reason"].get<std::string>().find("(tcl)"), std::string::npos) << untrusted;
    EXPECT_EQ(shown("trusted")["text"].get<std::string>().rfind("Trusted", 0), 0u) << shown("trusted");
    json tested = shown("tested");
    EXPECT_TRUE(succeeded(tested)) << tested;
    EXPECT_EQ(tested["verdict"].get<std::string>().rfind("Answered", 0), 0u) << tested;
}

// Save & Apply went through uci set, apply and confirm: the stored package
// holds the server as the form had it, the password with it.
TEST_F(luci, saves_and_applies_the_server)
{
    EXPECT_NE(shown("applied")["text"].get<std::string>().find("applied"), std::string::npos)
        << shown("applied");
    std::string stored = router_->config_file("opcua_client");
    for (const std::string &line : std::vector<std::string>{"config server 'plant'", "option url '" + server_->url() + "'", "option security_mode '2'",
          "option identity '1'", "option username '" + demo_user + "'",
          "option password '" + demo_password + "'", "list tcl '"})
        EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
}

// The node tree of the stored server (SignAndEncrypt, its stored login)
// adds the variable as a node of the server, whose test reads it.
TEST_F(luci, browses_the_server_adds_a_node_and_tests_it)
{
    json added = shown("node_added");
    ASSERT_FALSE(added["node"].is_null()) << added;
    json tested = shown("node_tested");
    EXPECT_TRUE(succeeded(tested)) << tested;
    EXPECT_NE(compact(tested["text"]).find(compact(e2e::expected_json(*demo::find_node("UInt16")))),
              std::string::npos) << tested;
    std::string stored = router_->config_file("opcua_client");
    std::string node = added["node"];
    for (const std::string &line : std::vector<std::string>{
             "config server_node_plant '" + node + "'", "option name 'UInt16'", "option id 'Demo.UInt16'"})
        EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
}

// The password never comes back into the form; saved blank, the stored
// one stays.
TEST_F(luci, keeps_the_stored_password_when_its_field_is_left_blank)
{
    json edited = shown("edited_applied");
    EXPECT_EQ(edited["password_field"], "") << edited;
    EXPECT_EQ(edited["password_seen"], false) << "the stored password reached the admin's browser";
    EXPECT_NE(edited["text"].get<std::string>().find("applied"), std::string::npos) << edited;
    std::string stored = router_->config_file("opcua_client");
    EXPECT_NE(stored.find("option timeout '6000'"), std::string::npos) << stored;
    EXPECT_NE(stored.find("option password '" + demo_password + "'"), std::string::npos) << stored;
}

TEST_F(luci, builds_a_group_of_the_node_and_tests_it)
{
    std::string value = compact(e2e::expected_json(*demo::find_node("UInt16")));
    json tested = shown("value_tested");
    EXPECT_TRUE(succeeded(tested)) << tested;
    EXPECT_NE(compact(tested["text"]).find("u=" + value), std::string::npos) << tested;
    json group = shown("group_tested");
    EXPECT_TRUE(succeeded(group)) << group;
    EXPECT_NE(compact(group["text"]).find("[u=" + value + "]"), std::string::npos) << group;
    EXPECT_NE(shown("group_applied")["text"].get<std::string>().find("applied"), std::string::npos);
}

// The stored configuration's check lists every section the scenario made,
// each loaded.
TEST_F(luci, checks_the_stored_configuration)
{
    json rows = shown("checked")["rows"];
    std::string node = shown("node_added")["node"].is_string() ? shown("node_added")["node"].get<std::string>() : "";
    for (const std::string &section : {std::string("plant"), std::string("line"), std::string("line_u16"), node}) {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const json &r) { return r["section"] == section; });
        ASSERT_NE(row, rows.end()) << section << rows;
        EXPECT_EQ((*row)["loaded"], "yes") << *row;
        EXPECT_EQ((*row)["reason"], "") << *row;
    }
}

// The read-only login tests what is stored but saves nothing.
TEST_F(luci, lets_the_read_only_user_test_but_not_save)
{
    EXPECT_EQ(shown("reader_page")["password_seen"], false) << "the stored password reached the browser";
    json tested = shown("reader_tested");
    EXPECT_TRUE(succeeded(tested)) << tested;
    json buttons = shown("reader_save")["buttons"];
    EXPECT_FALSE(buttons.empty());
    for (const json &b : buttons)
        EXPECT_EQ(b["disabled"], true) << b;
}

// Once applied, the stored password is in no reply that the browser got,
// the admin's or the read-only login's.
TEST_F(luci, hands_no_stored_password_to_the_browser)
{
    for (const json &line : output_["console"])
        EXPECT_NE(line.get<std::string>().rfind("stored password in a reply", 0), 0u) << line;
}

// rpcd ran LuCI's ucode scripts and the plug-in through the whole walk.
TEST_F(luci, leaves_the_daemons_running)
{
    EXPECT_TRUE(router_->alive()) << router_->host_state() << router_->host_stderr();
}

// LuCI's own probes fail quietly for a login without their groups (the
// preload folder's listing): what no script caught is a fault.
TEST_F(luci, runs_without_uncaught_script_errors)
{
    for (const json &line : output_["console"])
        EXPECT_NE(line.get<std::string>().rfind("page error:", 0), 0u) << line;
}

}  // namespace
