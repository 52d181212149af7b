// test_server through the plug-in and rpc-host: identities, security modes,
// faulty requests and servers that are not there or do not answer.
#include "support/e2e.h"
#include "support/certs.h"
#include "support/log_capture.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

const char *const user_name = "operator";
const char *const user_password = "Pw-7f3a9c";

json anonymous(const std::string &url)
{
    return {{"url", url}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};
}

json with(json base, const json &changes)
{
    base.update(changes);
    return base;
}

json login(const std::string &url, const std::string &password)
{
    return with(anonymous(url),
                {{"identity", 1}, {"username", user_name}, {"password", password}});
}

class e2e_server : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<e2e::demo_server>(
            std::vector<std::string>{"--user", std::string(user_name) + ":" + user_password});
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ASSERT_FALSE(server_->url().empty()) << server_->startup_error(); }
    static std::string url() { return server_->url(); }

private:
    static std::unique_ptr<e2e::demo_server> server_;
};

std::unique_ptr<e2e::demo_server> e2e_server::server_;

// A request, the reply it gets and log lines that come in this order.
struct server_case {
    std::string label;
    json (*request)(const std::string &url);
    bool ok;
    std::vector<std::string> lines;
};

class test_server : public e2e_server, public testing::WithParamInterface<server_case> {};

TEST_P(test_server, replies_ok_or_error)
{
    const server_case &c = GetParam();
    e2e::call_result r = e2e::call("test_server", c.request(url()));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.reply, c.ok ? e2e::ok_reply("OK") : e2e::error_reply()) << r.log;
    EXPECT_TRUE(test_log::in_order(r.log, c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    cases, test_server,
    testing::Values(
        server_case{"anonymous", anonymous, true, {"server('test')->identity.type='ANONYMOUS'"}},
        server_case{"right_password",
                    [](const std::string &u) { return login(u, user_password); }, true,
                    {"server('test')->identity.username='operator'"}},
        server_case{"wrong_password", [](const std::string &u) { return login(u, "wrong"); },
                    false, {"server('test') UA_Client_connect() fail ("}},
        server_case{"missing_url",
                    [](const std::string &u) {
                        json r = anonymous(u);
                        r.erase("url");
                        return r;
                    },
                    false,
                    {"server does not have a url", "cfg_load_server() failed",
                     "cfg_load_server_blobmsg() failure"}},
        server_case{"security_mode_out_of_range",
                    [](const std::string &u) { return with(anonymous(u), {{"security_mode", 5}}); },
                    false,
                    {"server security mode outside [0;2]",
                     "server security configuration loading failure", "cfg_load_server() failed",
                     "cfg_load_server_blobmsg() failure"}},
        server_case{"nobody_listening",
                    [](const std::string &) { return anonymous(e2e::unused_url()); }, false,
                    {"UA_Client_connect() fail ("}}),
    [](const auto &info) { return info.param.label; });

TEST_F(e2e_server, a_server_that_never_answers_ends_after_the_timeout)
{
    silent_server silent;
    e2e::call_options options;
    options.timeout = std::chrono::seconds(60);
    json request = with(anonymous(silent.url()), {{"timeout", 1000}});
    e2e::call_result r = e2e::call("test_server", request, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.log;
    EXPECT_TRUE(test_log::in_order(r.log, {"UA_Client_connect() fail ("}));
}

TEST_F(e2e_server, the_password_is_never_logged)
{
    e2e::call_options debug8;
    debug8.debug = 8;
    for (const std::string &password : {std::string(user_password), std::string("Wrong-5e1b")}) {
        e2e::call_result r = e2e::call("test_server", login(url(), password), debug8);
        EXPECT_TRUE(test_log::in_order(r.log, {"server('test')->identity.username='operator'"}));
        EXPECT_TRUE(test_log::absent(r.log, password));
    }
}

TEST_F(e2e_server, a_call_without_message_fields_fails_to_load)
{
    e2e::call_result r = e2e::call("test_server", json::object());
    EXPECT_EQ(r.reply, e2e::error_reply());
    EXPECT_TRUE(test_log::in_order(r.log, {"server does not have a url",
                                           "cfg_load_server_blobmsg() failure"}));
}

// ---- secure channels -------------------------------------------------------

json secure(const std::string &url, int mode, const test_certs::cert_pair &client,
            const json &tcl)
{
    return with(anonymous(url), {{"security_mode", mode},
                                 {"certificate", client.certificate},
                                 {"key", client.key},
                                 {"application_uri", test_certs::client_uri},
                                 {"tcl", tcl}});
}

// A demo server with a certificate that trusts only the client's certificate.
class e2e_secure_server : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        server_ = std::make_unique<e2e::demo_server>(std::vector<std::string>{
            "--certificate", certs.server.certificate, "--key", certs.server.key, "--trust",
            certs.client.certificate});
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ASSERT_FALSE(server_->url().empty()) << server_->startup_error(); }
    static std::string url() { return server_->url(); }
    static const test_certs::cert_set &certs() { return test_certs::certificates(); }
    static json server_trust() { return json::array({certs().server.certificate}); }

private:
    static std::unique_ptr<e2e::demo_server> server_;
};

std::unique_ptr<e2e::demo_server> e2e_secure_server::server_;

void expect_reply(const json &request, bool ok)
{
    e2e::call_result r = e2e::call("test_server", request);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.reply, ok ? e2e::ok_reply("OK") : e2e::error_reply()) << r.log;
    if (!ok) {
        EXPECT_TRUE(test_log::in_order(r.log, {"UA_Client_connect() fail ("}));
    }
}

TEST_F(e2e_secure_server, sign_with_a_trusted_server_certificate)
{
    expect_reply(secure(url(), 1, certs().client, server_trust()), true);
}

TEST_F(e2e_secure_server, sign_and_encrypt_with_a_trusted_server_certificate)
{
    expect_reply(secure(url(), 2, certs().client, server_trust()), true);
}

// The client trusts no server certificate when its trust list is empty.
TEST_F(e2e_secure_server, an_empty_trust_list_fails)
{
    expect_reply(secure(url(), 2, certs().client, json::array()), false);
}

TEST_F(e2e_secure_server, a_client_certificate_the_server_does_not_trust_fails)
{
    test_certs::cert_pair stranger =
        test_certs::make_certificate("stranger", test_certs::client_uri);
    expect_reply(secure(url(), 1, stranger, server_trust()), false);
}

TEST_F(e2e_secure_server, secure_material_with_mode_none_still_connects)
{
    expect_reply(secure(url(), 0, certs().client, server_trust()), true);
}

// The server of the first suite offers security mode None only.
TEST_F(e2e_server, a_security_mode_the_server_does_not_offer_fails)
{
    const test_certs::cert_set &certs = test_certs::certificates();
    expect_reply(secure(url(), 1, certs.client, json::array({certs.server.certificate})), false);
}

}  // namespace
