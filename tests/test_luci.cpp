// Real LuCI in headless Chromium: uhttpd with its ucode handler serving
// luci-base and the bootstrap theme, rpcd with its ucode plug-in and the
// OpenWrt plug-in, the LuCI application of this tree, in the daemons'
// mount namespace, against the demo server. tests/web/luci_test.js walks
// the web interface (see its head for the steps); this suite judges what
// each step showed. The script keeps a screenshot of each step in
// BUILD_DIR/luci-screenshots.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/ubus_web.h"
#include "support/web_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string chromium = "/usr/bin/chromium";
const std::string driver = SOURCE_DIR "/tests/web/luci_test.js";
const std::string screenshots = BUILD_DIR "/luci-screenshots";

// The path below /cgi-bin/luci/ of the application's first view, as its
// menu names it; empty when the tree has no application.
std::string application_page()
{
    fs::path menus = e2e::luci_application + "/root/usr/share/luci/menu.d";
    if (!fs::is_directory(menus))
        return {};
    for (const auto &file : fs::directory_iterator(menus)) {
        std::ifstream in(file.path());
        const json menu = json::parse(in);
        for (const auto &[where, entry] : menu.items())
            if (e2e::member_at(entry, "/action/type") == "view")
                return where;
    }
    return {};
}

json plan(std::uint16_t port)
{
    auto login = [](const e2e::web_login &l) { return json{{"user", l.user}, {"password", l.password}}; };
    return {
        {"base", "http://127.0.0.1:" + std::to_string(port)},
        {"chromium", chromium},
        {"screenshots", screenshots},
        {"admin", login(e2e::admin_login)},
        {"reader", login(e2e::granted_login)},
        {"page", application_page()},
    };
}

class luci : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new e2e::demo_server;
        router_ = new e2e::daemons(e2e::daemons::host::rpcd,
                                   e2e::luci_options_for(e2e::example_package(server_->url())));
        if (server_->url().empty() || !router_->ready())
            return;
        std::error_code ec;
        fs::remove_all(screenshots, ec);
        test_fs::temp_dir dir;
        std::string plan_file = dir.write("plan.json", plan(router_->web_port()).dump());
        run_ = run_process("node", {driver, plan_file}, {.timeout = std::chrono::seconds(240)});
        output_ = e2e::reply_of(run_.out);
        std::ofstream(screenshots + "/steps.json") << run_.out;
    }
    static void TearDownTestSuite()
    {
        delete router_;
        delete server_;
        router_ = nullptr;
        server_ = nullptr;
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

    static e2e::demo_server *server_;
    static e2e::daemons *router_;
    static process_result run_;
    static json output_;
};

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
    EXPECT_EQ(opened["brand"], "test-router") << opened;

    json in = shown("logged_in");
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

TEST_F(luci, runs_without_script_errors)
{
    for (const json &line : output_["console"])
        EXPECT_EQ(line.get<std::string>().find("error"), std::string::npos) << line;
}

}  // namespace
