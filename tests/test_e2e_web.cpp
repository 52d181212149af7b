// The web path of a router: uhttpd's ubus JSON-RPC handler in front of stock
// rpcd, whose ACL folder holds the package's ACL and rpcd's own
// unauthenticated.json, with two logins in /etc/config/rpcd. A login with
// the ACL group opcua-client gets answers from the methods that change
// nothing, and no more: it cannot trust, forget or save; a login with the
// admin group also can; the null session and a login without the group are
// denied; a wrong password gets no session.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/http_client.h"
#include "support/ubus_web.h"
#include "support/web_setup.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const std::string object_name = "opcua_client.rpc";
const std::vector<std::string> methods = {
    "test_server",    "test_server_node",   "test_value_group",     "test_value",
    "list_endpoints", "browse_node",        "client_certificate",   "trusted_certificates",
    "check_config"};
const std::vector<std::string> admin_methods = {"trust_certificate", "forget_certificate"};

e2e::demo_server &server()
{
    static e2e::demo_server s;
    return s;
}

e2e::daemons &router()
{
    static e2e::daemons d(e2e::daemons::host::rpcd,
                          e2e::web_options(e2e::example_package(server().url())));
    return d;
}

json example(const std::string &method)
{
    return e2e::example_request(method, server().url());
}

class web : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(server().url().empty()) << server().startup_error();
        ASSERT_TRUE(router().ready()) << router().startup_error();
    }
    static e2e::ubus_web ubus() { return e2e::ubus_web(router().web_port()); }
    static std::string log_in(const e2e::web_login &login)
    {
        return ubus().login(login.user, login.password);
    }
};

const json access_denied = {{"code", -32002}, {"message", "Access denied"}};

TEST_F(web, login_gives_a_session_for_the_right_password_only)
{
    struct login_case {
        const char *label;
        std::string user, password;
        bool session;
    };
    const login_case cases[] = {
        {"granted login", e2e::granted_login.user, e2e::granted_login.password, true},
        {"login without the group", e2e::ungranted_login.user, e2e::ungranted_login.password, true},
        {"wrong password", e2e::granted_login.user, e2e::ungranted_login.password, false},
        {"empty password", e2e::granted_login.user, "", false},
        {"unknown user", "nobody", e2e::granted_login.password, false},
    };
    for (const login_case &c : cases) {
        json reply = ubus().call(e2e::null_session, "session", "login",
                                 {{"username", c.user}, {"password", c.password}});
        if (c.session) {
            EXPECT_EQ(e2e::member_at(reply, "/result/0"), 0) << c.label << reply;
            EXPECT_TRUE(std::regex_match(e2e::member_at(reply, "/result/1/ubus_rpc_session").dump(),
                                         std::regex("\"[0-9a-f]{32}\"")))
                << c.label << reply;
        } else {
            // rpcd's "Permission denied", and nothing more.
            EXPECT_EQ(e2e::member_at(reply, "/result"), json::array({6})) << c.label << reply;
        }
    }
}

TEST_F(web, every_method_answers_a_login_with_the_group)
{
    std::string session = log_in(e2e::granted_login);
    ASSERT_FALSE(session.empty());
    for (const std::string &method : methods) {
        json reply = ubus().call(session, object_name, method, example(method));
        e2e::ubus_result direct =
            router().ubus({"call", object_name, method, example(method).dump()});
        EXPECT_EQ(e2e::member_at(reply, "/result/0"), 0) << method << reply;
        EXPECT_EQ(e2e::member_at(reply, "/result/1/error"), 0) << method << reply;
        EXPECT_EQ(e2e::member_at(reply, "/result/1"), direct.reply) << method;
    }
}

TEST_F(web, every_method_denies_every_other_session)
{
    struct session_case {
        const char *label;
        std::string session;
    };
    const session_case cases[] = {
        {"null session", e2e::null_session},
        {"login without the group", log_in(e2e::ungranted_login)},
        {"session that rpcd never gave", std::string(32, 'a')},
    };
    for (const session_case &c : cases) {
        ASSERT_EQ(c.session.size(), 32u) << c.label;
        std::vector<std::string> all = methods;
        all.insert(all.end(), admin_methods.begin(), admin_methods.end());
        for (const std::string &method : all) {
            json reply = ubus().call(c.session, object_name, method, example(method));
            EXPECT_EQ(e2e::member_at(reply, "/error"), access_denied) << c.label << " " << method;
            EXPECT_FALSE(reply.contains("result")) << c.label << " " << method;
        }
    }
}

// The read group grants the methods that change nothing and no more: no
// uci of the package either (stored servers come through check_config,
// without their passwords). The admin group trusts, forgets and saves.
TEST_F(web, a_read_only_login_cannot_trust_forget_or_save_while_an_admin_can)
{
    const json rpcd_denies = {{"jsonrpc", "2.0"}, {"result", {6}}};
    const json uhttpd_denies = {{"jsonrpc", "2.0"}, {"error", access_denied}};
    const json save = {{"config", "opcua_client"}, {"section", "main"}, {"values", {{"debug", "2"}}}};
    struct call_case {
        std::string object, method;
        json args;
    };
    const call_case writes[] = {
        {object_name, "trust_certificate", example("trust_certificate")},
        {object_name, "forget_certificate", example("forget_certificate")},
        {"uci", "set", save},
        {"uci", "commit", {{"config", "opcua_client"}}},
    };
    const std::string reader = log_in(e2e::granted_login);
    for (const call_case &c : writes) {
        json reply = ubus().call(reader, c.object, c.method, c.args);
        reply.erase("id");
        EXPECT_EQ(reply, uhttpd_denies) << c.object << "." << c.method;
    }
    for (const char *method : {"get", "add", "delete"}) {
        json reply = ubus().call(reader, "uci", method, {{"config", "opcua_client"}});
        reply.erase("id");
        EXPECT_EQ(reply, uhttpd_denies) << method;
    }

    const std::string admin = log_in(e2e::admin_login);
    json trusted = ubus().call(admin, object_name, "trust_certificate", example("trust_certificate"));
    ASSERT_EQ(e2e::member_at(trusted, "/result/1/error"), 0) << trusted;
    const json thumbprint = example("forget_certificate")["thumbprint"];
    EXPECT_EQ(e2e::member_at(trusted, "/result/1/thumbprint"), thumbprint);
    json listed = ubus().call(reader, object_name, "trusted_certificates");
    EXPECT_EQ(e2e::member_at(listed, "/result/1/certificates/0/thumbprint"), thumbprint) << listed;
    json forgotten = ubus().call(admin, object_name, "forget_certificate", example("forget_certificate"));
    EXPECT_EQ(e2e::member_at(forgotten, "/result/1/error"), 0) << forgotten;

    json saved = ubus().call(admin, "uci", "set", save);
    EXPECT_EQ(e2e::member_at(saved, "/result"), json::array({0})) << saved;
    json committed = ubus().call(admin, "uci", "commit", {{"config", "opcua_client"}});
    EXPECT_EQ(e2e::member_at(committed, "/result"), json::array({0})) << committed;
    // rpcd's own check of the package, behind the granted uci methods.
    json other = ubus().call(admin, "uci", "set", {{"config", "rpcd"}, {"section", "x"}, {"values", {{"a", "b"}}}});
    other.erase("id");
    EXPECT_EQ(other, rpcd_denies);
    for (const char *object : {"rc", "session"}) {
        json reply = ubus().call(admin, object, "list");
        reply.erase("id");
        EXPECT_EQ(reply, uhttpd_denies) << object;
    }
}

// The group lets a login ask rpcd whether its own session still lives (the
// page tells an ended session from a refused call so) and end it at log out;
// once ended, the session is refused everything.
TEST_F(web, the_group_checks_and_ends_its_own_session)
{
    const std::string session = log_in(e2e::granted_login);
    const json access_args = {{"scope", "ubus"}, {"object", object_name}, {"function", "test_server"}};
    json access = ubus().call(session, "session", "access", access_args);
    EXPECT_EQ(e2e::member_at(access, "/result"), json::array({0, {{"access", true}}})) << access;
    json ended = ubus().call(session, "session", "destroy");
    EXPECT_EQ(e2e::member_at(ended, "/result"), json::array({0})) << ended;
    for (const auto &[object, method] : {std::pair<std::string, std::string>{"session", "access"},
                                         {object_name, "test_server"}}) {
        json reply = ubus().call(session, object, method, object == "session" ? access_args : example(method));
        EXPECT_EQ(e2e::member_at(reply, "/error"), access_denied) << object << "." << method << reply;
    }
}

TEST_F(web, serves_the_test_page_and_its_script)
{
    test_net::http_response page =
        test_net::http_request(router().web_port(), "GET", "/opcua_client/");
    EXPECT_EQ(page.status, 200) << page.headers;
    EXPECT_EQ(page.body, e2e::source_file("www/opcua_client/index.html"));
    // The page builds its requests with the script beside it.
    test_net::http_response script =
        test_net::http_request(router().web_port(), "GET", "/opcua_client/requests.js");
    EXPECT_EQ(script.status, 200) << script.headers;
    EXPECT_EQ(script.body, e2e::source_file("www/opcua_client/requests.js"));
}

}  // namespace
