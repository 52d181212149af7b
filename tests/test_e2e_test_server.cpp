// test_server through the plug-in and rpc-host: identities, security modes,
// faulty requests and servers that are not there or do not answer.
#include "support/e2e.h"
#include "support/certs.h"
#include "support/log_capture.h"
#include "support/session_record.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

const char *const user_name = "operator";
const char *const user_password = "Pw-7f3a9c";

// The base of the other requests here: anonymous identity and no security. Tests derive theirs by
// changing single fields, so a refusal can be put down to the field changed.
json anonymous(const std::string &url)
{
    return {{"url", url}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};
}

// Replaces or adds top-level fields on a copy, leaving the caller's table as it was. With
// {"security_mode": 5} over anonymous(u), the mode goes from 0 to 5 and url, timeout and identity
// stay. It cannot remove a field.
json with(json base, const json &changes)
{
    base.update(changes);
    return base;
}

// Turns identity from 0 to 1 and adds the two credentials; security_mode stays 0.
json login(const std::string &url, const std::string &password)
{
    return with(anonymous(url),
                {{"identity", 1}, {"username", user_name}, {"password", password}});
}

// One server process serves all tests of a suite. A failed start leaves its URL empty, which SetUp
// reports in each test together with the start-up error, before a call is made.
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
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    std::string label;
    // A plain function pointer, so the lambdas in the table must capture nothing. The URL is built
    // into the request at run time because the server has none yet when the cases are registered.
    json (*request)(const std::string &url);
    bool ok;
    std::vector<std::string> lines;
};

// Adds the parameter to the fixture and inherits its server handling. The suite hooks run for this
// suite as well as for e2e_server, each starting a server in the same static pointer and resetting
// it afterwards.
class test_server : public e2e_server, public testing::WithParamInterface<server_case> {};

// The exit code is 0 for refused requests too: a refusal is told in the reply, not by the process.
// The log lines then tell which step refused.
TEST_P(test_server, replies_ok_or_error)
{
    const server_case &c = GetParam();
    e2e::call_result r = e2e::call("test_server", c.request(url()));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.reply, c.ok ? e2e::ok_reply("OK") : e2e::error_reply()) << r.log;
    EXPECT_TRUE(test_log::in_order(r.log, c.lines));
}

// The lines of a load failure run from the innermost check out to the message loader. For mode 5
// that is the range check, the security configuration, cfg_load_server() and last
// cfg_load_server_blobmsg().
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
                        // Erased by hand, since with() can only set fields.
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

// Two limits are at work: 1000 in the request ends the connection attempt, and 60 seconds bound
// the whole process. That timed_out is false shows the call ended by itself. The silent server has
// to live until the call returns.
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

// Runs both the accepted and the refused login, whose log paths differ. The user name is looked
// for first, so that the password's absence is not merely that of a log without the identity.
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

// With every field missing, the url is the first one complained about, as in the case missing_url.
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
    // The certificate and key go in whatever the mode, so mode 0 can be tried with them present.
    // The trust list is the caller's, which lets a test pass an empty one.
    return with(anonymous(url), {{"security_mode", mode},
                                 {"certificate", client.certificate},
                                 {"key", client.key},
                                 {"application_uri", test_certs::client_uri},
                                 {"tcl", tcl}});
}

// A demo server with a certificate that trusts only the client's
// certificate, offering Sign, SignAndEncrypt or both besides None; each
// writes down the mode and policy of the sessions it activates.
struct secure_server {
    // Declared before the process because the process's arguments are taken from it during
    // construction; the other way round they would come from an object not yet built.
    test_record::session_record record;
    e2e::demo_server process;

    explicit secure_server(const std::vector<std::string> &modes)
        : process(options(modes, record))
    {
    }

    // Static, as it runs while the process member is still being initialised. The six certificate
    // arguments come first, then the modes, then the record's options: for {"--secure-mode",
    // "sign"} these two land at indexes 6 and 7. An empty list adds no mode argument, which stands
    // for both modes.
    static std::vector<std::string> options(const std::vector<std::string> &modes,
                                            const test_record::session_record &record)
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        std::vector<std::string> o = {"--certificate", certs.server.certificate, "--key",
                                      certs.server.key, "--trust", certs.client.certificate};
        o.insert(o.end(), modes.begin(), modes.end());
        std::vector<std::string> r = record.options();
        o.insert(o.end(), r.begin(), r.end());
        return o;
    }
};

// The values index both arrays in secure_server_of(), so their order must match the mode lists
// there, and a new value needs both arrays enlarged.
enum class offer { both, sign_only, sign_encrypt_only };

// Started on first use: a test process runs one case and needs one of them.
secure_server &secure_server_of(offer o)
{
    static std::unique_ptr<secure_server> servers[3];
    // A reference to the slot, so that the server made below is stored in it and found again by
    // the next call with the same offer. It then runs until the process ends.
    std::unique_ptr<secure_server> &s = servers[static_cast<int>(o)];
    if (!s) {
        static const std::vector<std::string> modes[3] = {
            {}, {"--secure-mode", "sign"}, {"--secure-mode", "sign-encrypt"}};
        s = std::make_unique<secure_server>(modes[static_cast<int>(o)]);
    }
    return *s;
}

const test_certs::cert_set &certs()
{
    return test_certs::certificates();
}

json server_trust()
{
    return json::array({certs().server.certificate});
}

// A call of the suite's server that has to fail: the reason says why, and
// the server activated no session.
void expect_refusal(const secure_server &server, const json &request, const std::string &reason)
{
    // The record outlives a single test when several run in one process, so earlier sessions are
    // dropped before the call; otherwise the check for none at the end could fail on them.
    server.record.clear();
    e2e::call_result r = e2e::call("test_server", request);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.log;
    // Matched as a part of the reason, so callers may give only its telling beginning.
    EXPECT_NE(r.reason.find(reason), std::string::npos) << r.reason;
    EXPECT_TRUE(server.record.sessions().empty());
}

struct mode_case {
    std::string label;
    offer server;
    int security_mode;
    // Empty: the session has that mode with Basic256Sha256, seen by the server.
    std::string refusal;
};

// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// raw bytes instead of its label.
void PrintTo(const mode_case &c, std::ostream *os)
{
    *os << c.label;
}

class secure_mode : public testing::TestWithParam<mode_case> {};

// An empty refusal selects the success path. There the server's own record decides, so a session
// opened with weaker security than asked fails the test even though the reply is OK.
TEST_P(secure_mode, is_the_one_the_server_sees_or_is_refused)
{
    const mode_case &c = GetParam();
    secure_server &server = secure_server_of(c.server);
    ASSERT_FALSE(server.process.url().empty()) << server.process.startup_error();
    json request = secure(server.process.url(), c.security_mode, certs().client, server_trust());
    if (!c.refusal.empty()) {
        expect_refusal(server, request, c.refusal);
        return;
    }
    server.record.clear();
    e2e::call_result r = e2e::call("test_server", request);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.reply, e2e::ok_reply("OK")) << r.log;
    const std::string policy = c.security_mode == 0 ? test_record::policy_none
                                                    : test_record::basic256sha256;
    // Compares the whole list, so no session or a second one fails as well as a wrong mode. For
    // mode 0 the one line expected is session_line(0, policy_none).
    EXPECT_EQ(server.record.sessions(),
              std::vector<std::string>{test_record::session_line(c.security_mode, policy)});
}

// For sign_and_encrypt_at_a_sign_only_server, sign_only picks slot 1 and so "--secure-mode sign";
// the server offers 0 and 1, and the request for 2 is refused. The space that ends each expected
// reason matters: "0, 1 " does not match a list that goes on as "0, 1, 2".
INSTANTIATE_TEST_SUITE_P(
    cases, secure_mode,
    testing::Values(
        mode_case{"sign", offer::both, 1, ""},
        mode_case{"sign_and_encrypt", offer::both, 2, ""},
        // The client's material does not make mode None secure.
        mode_case{"none_with_secure_material", offer::both, 0, ""},
        mode_case{"sign_at_a_sign_only_server", offer::sign_only, 1, ""},
        mode_case{"sign_and_encrypt_at_a_sign_only_server", offer::sign_only, 2,
                  "the server has no endpoint for security_mode 2: it offers security_mode 0, 1 "},
        mode_case{"sign_and_encrypt_at_a_sign_and_encrypt_only_server", offer::sign_encrypt_only, 2,
                  ""},
        mode_case{"sign_at_a_sign_and_encrypt_only_server", offer::sign_encrypt_only, 1,
                  "the server has no endpoint for security_mode 1: it offers security_mode 0, 2 "}),
    [](const auto &info) { return info.param.label; });

// The client trusts no server certificate when its trust list is empty.
TEST(e2e_secure_server, an_empty_trust_list_fails)
{
    const secure_server &server = secure_server_of(offer::both);
    // The client's certificate is one the server trusts, so the empty list is all that can stop
    // this session.
    expect_refusal(server, secure(server.process.url(), 2, certs().client, json::array()),
                   "the server's certificate is not trusted: add it to option tcl "
                   "(BadCertificateUntrusted)");
}

TEST(e2e_secure_server, a_client_certificate_the_server_does_not_trust_fails)
{
    const secure_server &server = secure_server_of(offer::both);
    // Carries the same application URI as the trusted client, and the server's certificate is in
    // the trust list, so the refusal comes down to this certificate being unknown to the server.
    test_certs::cert_pair stranger =
        test_certs::make_certificate("stranger", test_certs::client_uri);
    expect_refusal(server, secure(server.process.url(), 1, stranger, server_trust()),
                   "the server refused the secure channel: it does not trust option certificate");
}

// The server of the first suite offers security mode None only.
TEST_F(e2e_server, a_security_mode_the_server_does_not_offer_fails)
{
    // The request carries full client material and a trust list, yet the reason names the
    // endpoints: what the server offers is settled before trust comes into it.
    e2e::call_result r = e2e::call("test_server", secure(url(), 1, certs().client, server_trust()));
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.log;
    EXPECT_NE(r.reason.find("the server has no endpoint for security_mode 1: it offers "
                            "security_mode 0 "),
              std::string::npos)
        << r.reason;
}

}  // namespace
