// The test page (www/opcua_client/index.html) in headless Chromium, served
// by uhttpd in front of stock rpcd with the package's ACL, against the demo
// server: tests/web/page_test.js logs in, loads the stored server, runs each
// test against the demo server and against a closed loopback port, and logs
// in again without the ACL group; between them it finds the server's
// endpoints and picks one, and finds a node through the node tree, adds it
// and tests it. This suite judges what the page showed
// for each step and the JSON-RPC exchange behind it. The script keeps a
// screenshot of each step in BUILD_DIR/web-screenshots.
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

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string chromium = "/usr/bin/chromium";
const std::string driver = SOURCE_DIR "/tests/web/page_test.js";
const std::string screenshots = BUILD_DIR "/web-screenshots";
const std::string wrong_password = "not-the-password";

std::string value_json(const char *node)
{
    return e2e::expected_json(*demo::find_node(node));
}

// What the driver does on the page; a value's node is the index of its row:
// the stored server's Int32, Double, String, Boolean, Empty, then the node
// added by hand.
json plan(const std::string &page, const std::string &unreachable, const std::string &server_url)
{
    json node = e2e::node_table("Byte");
    return {
        {"page", page},
        {"chromium", chromium},
        {"screenshots", screenshots},
        {"granted", {{"user", e2e::granted_login.user}, {"password", e2e::granted_login.password}}},
        {"ungranted",
         {{"user", e2e::ungranted_login.user}, {"password", e2e::ungranted_login.password}}},
        {"wrong_password", wrong_password},
        {"stored_server", "demo"},
        {"unreachable", unreachable},
        {"node", node},
        {"group",
         {{"prefix", "{"}, {"midfix", ","}, {"postfix", "}"}, {"fail_mode", "1"},
          {"replacement", "FAILED"},
          {"values",
           {{{"node", 0}, {"prefix", "\"int32\":"}, {"postfix", ""}, {"replacement", "null"}},
            {{"node", 3}, {"prefix", "\"flag\":"}, {"postfix", ""}, {"replacement", "null"}},
            {{"node", 5}, {"prefix", "\"byte\":"}, {"postfix", ""}, {"replacement", "null"}}}}}},
        {"value", {{"node", 1}, {"prefix", "T="}, {"postfix", ";"}, {"replacement", "n/a"}}},
        {"server_url", server_url},
        {"endpoint_mode", "SignAndEncrypt"},
        {"tree", {{"folder", "Demo"}, {"variable", "UInt16"}}},
    };
}

// Every "url" in a request's arguments.
void collect_urls(const json &value, std::set<std::string> &urls)
{
    for (const auto &[key, member] : value.items()) {
        if (key == "url" && member.is_string())
            urls.insert(member.get<std::string>());
        else if (member.is_structured())
            collect_urls(member, urls);
    }
}

class web_page : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // With its certificate: endpoints of every mode to list and pick.
        const test_certs::cert_set &certs = test_certs::certificates();
        server_ = new e2e::demo_server({"--certificate", certs.server.certificate, "--key", certs.server.key});
        router_ = new e2e::daemons(e2e::daemons::host::rpcd,
                                   e2e::web_options(e2e::example_package(server_->url()), true));
        if (server_->url().empty() || !router_->ready())
            return;
        unreachable_ = e2e::unused_url();
        std::error_code ec;
        fs::remove_all(screenshots, ec);
        test_fs::temp_dir dir;
        std::string page =
            "http://127.0.0.1:" + std::to_string(router_->web_port()) + "/opcua_client/";
        std::string plan_file = dir.write("plan.json", plan(page, unreachable_, server_->url()).dump());
        run_ = run_process("node", {driver, plan_file}, {.timeout = std::chrono::seconds(120)});
        output_ = e2e::reply_of(run_.out);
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
        EXPECT_EQ(run_.exit_code, 0) << output_.value("error", "") << run_.err;
    }

    // The step of that name; a failure when the driver did not get there.
    static json step(const std::string &name)
    {
        for (const json &s : output_["steps"])
            if (s["name"] == name)
                return s;
        ADD_FAILURE() << "no step " << name;
        return json::object();
    }

    static json reply_of(const json &s) { return e2e::member_at(s, "/reply/result/1"); }
    static json args_of(const json &s) { return e2e::member_at(s, "/request/params/3"); }

    static e2e::demo_server *server_;
    static e2e::daemons *router_;
    static std::string unreachable_;
    static process_result run_;
    static json output_;
};

e2e::demo_server *web_page::server_ = nullptr;
e2e::daemons *web_page::router_ = nullptr;
std::string web_page::unreachable_;
process_result web_page::run_;
json web_page::output_;

TEST_F(web_page, logs_in_with_the_right_password_only)
{
    json opened = step("opened")["shown"];
    EXPECT_EQ(opened["state"], "Not logged in");
    EXPECT_EQ(opened["tests_enabled"], false);

    json wrong = step("wrong_password")["shown"];
    EXPECT_EQ(wrong["state"], "Not logged in");
    EXPECT_EQ(wrong["message"], "Login failed: wrong user name or password");

    json in = step("logged_in")["shown"];
    EXPECT_EQ(in["state"], "Logged in as " + e2e::granted_login.user);
    EXPECT_EQ(in["message"], "");
    EXPECT_EQ(in["tests_enabled"], true);
    EXPECT_EQ(in["stored"], json::array({"Demo server on this machine"}));
}

TEST_F(web_page, loads_the_stored_server_and_its_nodes)
{
    json loaded = step("loaded")["shown"];
    EXPECT_EQ(loaded["url"], server_->url());
    EXPECT_EQ(loaded["nodes"], json::array({"Int32", "Double", "String", "Boolean", "Empty"}));
}

// Each request in the shape of its example, with the form's server in it.
TEST_F(web_page, sends_each_request_in_the_shape_of_its_example)
{
    const char *cases[][2] = {{"server", "test_server"},
                              {"node", "test_server_node"},
                              {"group", "test_value_group"},
                              {"value", "test_value"}};
    for (const auto &[name, method] : cases) {
        json s = step(name);
        json args = args_of(s);
        json example = e2e::example_request(method, server_->url());
        std::set<std::string> keys, example_keys, urls;
        for (const auto &[key, member] : args.items())
            keys.insert(key);
        for (const auto &[key, member] : example.items())
            example_keys.insert(key);
        collect_urls(args, urls);
        EXPECT_EQ(e2e::member_at(s, "/request/params/2"), method);
        EXPECT_EQ(keys, example_keys) << name;
        EXPECT_EQ(urls, std::set<std::string>{server_->url()}) << name;
    }
}

TEST_F(web_page, shows_each_answer_of_the_demo_server)
{
    struct answer_case {
        const char *step;
        std::string text;
    };
    const answer_case cases[] = {
        {"server", "OK"},
        {"node", value_json("Byte")},
        {"group", "{\"int32\":" + value_json("Int32") + ",\"flag\":" + value_json("Boolean") +
                      ",\"byte\":" + value_json("Byte") + "}"},
        {"value", "T=" + value_json("Double") + ";"},
    };
    for (const answer_case &c : cases) {
        json s = step(c.step);
        EXPECT_EQ(reply_of(s), e2e::ok_reply(c.text)) << c.step;
        json shown = s["shown"];
        EXPECT_EQ(shown["state"], "ok") << c.step;
        EXPECT_EQ(shown["verdict"], "Answered") << c.step;
        EXPECT_EQ(shown["result"], c.text) << c.step;
        EXPECT_EQ(shown["reason"], nullptr) << c.step;
    }
}

// A closed port: test_server and test_server_node fail, the group and the
// value stand as their replacements; the reply's reason shows beneath each.
TEST_F(web_page, shows_each_failure_and_its_reason)
{
    struct failure_case {
        const char *step;
        int error;
        const char *result;
    };
    const failure_case cases[] = {
        {"server_unreachable", 1, "ERROR"},
        {"node_unreachable", 1, "ERROR"},
        {"group_unreachable", 0, "FAILED"},
        {"value_unreachable", 0, "n/a"},
    };
    for (const failure_case &c : cases) {
        json s = step(c.step);
        json reply = reply_of(s);
        std::set<std::string> urls;
        collect_urls(args_of(s), urls);
        EXPECT_EQ(urls, std::set<std::string>{unreachable_}) << c.step;
        EXPECT_EQ(reply.value("error", -1), c.error) << c.step << reply;
        EXPECT_EQ(reply.value("result", ""), c.result) << c.step << reply;
        json shown = s["shown"];
        EXPECT_EQ(shown["result"], c.result) << c.step;
        EXPECT_EQ(shown["verdict"], c.error ? "Failed" : "Answered with a replacement") << c.step;
        EXPECT_EQ(shown["state"], c.error ? "failed" : "stood-in") << c.step;
        ASSERT_TRUE(reply.contains("reason")) << c.step << reply;
        EXPECT_EQ(shown["reason"], "Why: " + reply["reason"].get<std::string>()) << c.step;
    }
}

TEST_F(web_page, tells_a_login_without_the_group_that_access_is_denied)
{
    json in = step("ungranted_logged_in")["shown"];
    EXPECT_EQ(in["state"], "Logged in as " + e2e::ungranted_login.user);
    EXPECT_EQ(in["stored"], json::array()) << "the package is not for it to read";

    json s = step("ungranted_server");
    EXPECT_EQ(e2e::member_at(s, "/reply/error/code"), -32002) << s["reply"];
    json shown = s["shown"];
    EXPECT_EQ(shown["state"], "failed");
    EXPECT_EQ(shown["verdict"], "Not answered");
    EXPECT_EQ(shown["result"], "Access denied (-32002)");
    EXPECT_EQ(shown["reason"], "The login does not grant the ACL group opcua-client.");
}

TEST_F(web_page, lists_the_endpoints_and_fills_the_form_from_a_chosen_one)
{
    json s = step("endpoints");
    EXPECT_EQ(e2e::member_at(s, "/request/params/2"), "list_endpoints");
    EXPECT_EQ(args_of(s), json({{"url", server_->url()}, {"timeout", 5000}}));
    json reply = reply_of(s);
    ASSERT_EQ(reply.value("error", -1), 0) << reply;
    json shown = s["shown"];
    ASSERT_EQ(shown["rows"].size(), reply["endpoints"].size());
    std::set<std::string> modes;
    for (size_t i = 0; i < reply["endpoints"].size(); ++i) {
        const json &e = reply["endpoints"][i];
        const json &row = shown["rows"][i];
        modes.insert(row["mode"].get<std::string>() + " " + row["policy"].get<std::string>());
        EXPECT_EQ(row["thumbprint"], e["thumbprint"]);
        EXPECT_EQ(row["logins"], "anonymous");
        // The link downloads the DER that the reply carries.
        EXPECT_EQ(row["certificate_href"], "data:application/pkix-cert;base64," + e["certificate"].get<std::string>());
        EXPECT_EQ(row["certificate_file"], "server-" + e["thumbprint"].get<std::string>().substr(0, 8) + ".der");
    }
    EXPECT_EQ(modes, (std::set<std::string>{"None None", "Sign Basic256Sha256",
                                            "SignAndEncrypt Basic256Sha256"}));
    json chosen = step("endpoint_chosen")["shown"];
    EXPECT_EQ(chosen["security"], "2");
    EXPECT_EQ(chosen["identity"], "0");
}

TEST_F(web_page, finds_a_node_through_the_tree_adds_it_and_tests_it)
{
    json objects = step("tree_objects");
    EXPECT_EQ(args_of(objects), json({{"server", args_of(step("server"))}})) << "no server_node: Objects";
    bool demo_folder = false;
    for (const json &n : objects["shown"])
        demo_folder = demo_folder || (n["name"] == "Demo" && n["folder"] == true && n["depth"] == 1);
    EXPECT_TRUE(demo_folder) << objects["shown"];

    json opened = step("tree_opened");
    EXPECT_EQ(e2e::member_at(opened, "/request/params/3/server_node"),
              json({{"ns", "1"}, {"type", "0"}, {"id", "1000"}}));
    bool variable = false;
    for (const json &n : opened["shown"])
        variable = variable || (n["name"] == "UInt16" && n["addable"] == true && n["depth"] == 2);
    EXPECT_TRUE(variable) << opened["shown"];

    const demo::node_row &row = *demo::find_node("UInt16");
    json added = step("tree_added")["shown"];
    EXPECT_EQ(added["name"], "UInt16");
    EXPECT_EQ(added["ns"], row.ns);
    EXPECT_EQ(added["type"], row.type);
    EXPECT_EQ(added["id"], row.id);

    json tested = step("tree_node");
    EXPECT_EQ(reply_of(tested), e2e::ok_reply(value_json("UInt16")));
    EXPECT_EQ(tested["shown"]["state"], "ok");
    EXPECT_EQ(tested["shown"]["result"], value_json("UInt16"));
}

TEST_F(web_page, keeps_a_screenshot_of_each_step)
{
    ASSERT_EQ(output_["steps"].size(), 20u);
    for (const json &s : output_["steps"]) {
        std::error_code ec;
        EXPECT_GT(fs::file_size(s.value("screenshot", ""), ec), 0u) << s["name"];
    }
}

}  // namespace
