#include "session/session.h"

#include "support/log_capture.h"
#include "support/process.h"
#include "support/certs.h"
#include "support/demo_server_fixture.h"
#include "support/session_record.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

byte_string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return byte_string(std::istreambuf_iterator<char>(in), {});
}

// What the suite's server saw of each session it activated.
const test_record::session_record &sessions_seen()
{
    static test_record::session_record record;
    return record;
}

demo::server_options secure_options()
{
    demo::server_options o = demo_server_fixture::quiet();
    o.session_record = sessions_seen().path();
    o.certificate = test_certs::certificates().server.certificate;
    o.key = test_certs::certificates().server.key;
    o.users = {{"operator", "s3cret-Pa55"}, {"guest", ""}};
    return o;
}

std::unique_ptr<server> make_server(const std::string &url, int32_t mode = SECURITY_NONE)
{
    auto s = std::make_unique<server>();
    s->enabled = true;
    s->section_name = "plc";
    s->url = url;
    s->timeout = 2000;
    s->security.mode = mode;
    return s;
}

void give_certificates(server &s)
{
    const test_certs::cert_set &certs = test_certs::certificates();
    s.security.application_URI = test_certs::client_uri;
    s.security.certificate = file_bytes(certs.client.certificate);
    s.security.key = file_bytes(certs.client.key);
    s.security.tcl = {file_bytes(certs.server.certificate)};
}

// A loopback port that refuses connections while the object lives: bound, never listening.
class refused_port {
public:
    refused_port()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr *>(&a), len);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~refused_port() { close(fd_); }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

// The message is written at this level and not at the one below.
testing::AssertionResult logged_at(const std::function<void()> &run, const std::string &message,
                                   int level)
{
    for (int l : {level, level - 1}) {
        test_log::capture log(l);
        run();
        bool found = log.stop().find(message) != std::string::npos;
        if (found != (l == level))
            return testing::AssertionFailure() << message << (found ? " shown" : " missing")
                                               << " at level " << l;
    }
    return testing::AssertionSuccess();
}

class Session : public testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = new demo_server_fixture(secure_options()); }
    static void TearDownTestSuite()
    {
        delete fixture_;
        fixture_ = nullptr;
    }

    static demo_server_fixture *fixture_;
};
demo_server_fixture *Session::fixture_ = nullptr;

struct connect_case {
    const char *what;
    int32_t mode;
    bool certificates;
    bool trust_server;
    int32_t identity;
    const char *user;
    const char *password;
    bool connects;
};

const connect_case connect_cases[] = {
    {"None, anonymous", SECURITY_NONE, false, false, IDENTITY_ANONYMOUS, "", "", true},
    {"None, right user name", SECURITY_NONE, false, false, IDENTITY_CREDENTIALS, "operator",
     "s3cret-Pa55", true},
    {"None, user name with an empty password", SECURITY_NONE, false, false, IDENTITY_CREDENTIALS,
     "guest", "", true},
    {"None, wrong password", SECURITY_NONE, false, false, IDENTITY_CREDENTIALS, "operator", "nope",
     false},
    {"None with certificates still sets up encryption", SECURITY_NONE, true, true,
     IDENTITY_ANONYMOUS, "", "", true},
    {"Sign", SECURITY_SIGN, true, true, IDENTITY_ANONYMOUS, "", "", true},
    {"SignAndEncrypt", SECURITY_SIGN_ENCRYPT, true, true, IDENTITY_ANONYMOUS, "", "", true},
    {"SignAndEncrypt, right user name", SECURITY_SIGN_ENCRYPT, true, true, IDENTITY_CREDENTIALS,
     "operator", "s3cret-Pa55", true},
    {"SignAndEncrypt, server not in the trust list", SECURITY_SIGN_ENCRYPT, true, false,
     IDENTITY_ANONYMOUS, "", "", false},
    {"SignAndEncrypt without key: plain defaults", SECURITY_SIGN_ENCRYPT, false, false,
     IDENTITY_ANONYMOUS, "", "", false},
};

}  // namespace

TEST_F(Session, ConnectCases)
{
    for (const auto &c : connect_cases) {
        SCOPED_TRACE(c.what);
        auto s = make_server(fixture_->url(), c.mode);
        if (c.certificates)
            give_certificates(*s);
        if (!c.trust_server)
            s->security.tcl.clear();
        s->identity.type = c.identity;
        s->identity.username = c.user;
        s->identity.password = c.password;
        session opened(*s);
        sessions_seen().clear();
        test_log::capture log(7);
        const bool connected = opened.open().ok();
        const std::string &text = log.stop();
        EXPECT_EQ(connected, c.connects) << text;
        EXPECT_EQ(opened.is_open(), c.connects);
        if (c.connects) {
            UA_SessionState state;
            UA_Client_getState(opened.stack_client(), nullptr, &state, nullptr);
            EXPECT_EQ(state, UA_SESSIONSTATE_ACTIVATED);
            EXPECT_TRUE(test_log::absent(text, "fail"));
            // The server's side of the session: the mode asked, and the
            // secure policy for any mode but None.
            const char *policy = c.mode == SECURITY_NONE ? test_record::policy_none
                                                         : test_record::basic256sha256;
            EXPECT_EQ(sessions_seen().sessions(),
                      std::vector<std::string>{test_record::session_line(c.mode, policy)});
        } else {
            EXPECT_TRUE(test_log::in_order(text, {"server('plc') UA_Client_connect() fail (Bad"}));
        }
    }
}

// The router's own identity stands in for a user name over None in the
// session alone: the server record keeps what was loaded, so that the next
// call, and the endpoint memory, see it as configured.
TEST_F(Session, RouterIdentityLeavesTheRecordAsLoaded)
{
    auto s = make_server(fixture_->url());
    s->identity.type = IDENTITY_CREDENTIALS;
    s->identity.username = "operator";
    s->identity.password = "s3cret-Pa55";
    session opened(*s);
    test_log::capture log(5);
    const bool connected = opened.open().ok();
    const std::string &text = log.stop();
    ASSERT_TRUE(connected) << text;
    EXPECT_TRUE(test_log::in_order(text, {"the router's client identity"})) << text;
    EXPECT_TRUE(s->security.certificate.empty());
    EXPECT_TRUE(s->security.key.empty());
    EXPECT_FALSE(s->security.application_URI.has_value());
    EXPECT_EQ(s->security.mode, SECURITY_NONE);
}

// The key is read as the stack reads it: the same key as PEM text opens the
// same secure session as its DER form.
TEST_F(Session, KeyInPemOrDerOpensTheSession)
{
    std::string pem = test_certs::certificates().client.key + ".pem";
    process_result converted = run_process(
        "openssl", {"pkey", "-inform", "DER", "-in", test_certs::certificates().client.key, "-out", pem});
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    for (bool as_pem : {false, true}) {
        SCOPED_TRACE(as_pem ? "PEM" : "DER");
        auto s = make_server(fixture_->url(), SECURITY_SIGN_ENCRYPT);
        give_certificates(*s);
        if (as_pem)
            s->security.key = file_bytes(pem);
        session opened(*s);
        EXPECT_TRUE(opened.open().ok());
    }
}

TEST_F(Session, UnusableKeyFailsTheSetUp)
{
    const std::string encrypted_pem = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
                                      "MIIBvTBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG9w0BBQwwHAQI\n"
                                      "-----END ENCRYPTED PRIVATE KEY-----\n";
    const byte_string keys[] = {byte_string(64, 0xa5),
                                byte_string(encrypted_pem.begin(), encrypted_pem.end())};
    for (const byte_string &key : keys) {
        auto s = make_server(fixture_->url(), SECURITY_SIGN_ENCRYPT);
        give_certificates(*s);
        s->security.key = key;
        // A key the stack cannot load must not make it ask for a password on
        // standard input: a line waits there, and must still be there afterwards.
        int line[2];
        ASSERT_EQ(pipe(line), 0);
        ASSERT_EQ(write(line[1], "pw\n", 3), 3);
        int saved_stdin = dup(0);
        dup2(line[0], 0);
        session opened(*s);
        test_log::capture log(3);
        EXPECT_FALSE(opened.open().ok());
        const std::string &text = log.stop();
        dup2(saved_stdin, 0);
        close(saved_stdin);
        clearerr(stdin);
        fcntl(line[0], F_SETFL, O_NONBLOCK);
        char left[4];
        EXPECT_EQ(read(line[0], left, sizeof left), 3);
        close(line[0]);
        close(line[1]);
        EXPECT_TRUE(test_log::in_order(text, {"server('plc') client encryption setting failed (Bad"}));
        EXPECT_TRUE(test_log::absent(text, "UA_Client_connect"));
    }
}

TEST_F(Session, RefusedEndpointLeavesNoSession)
{
    refused_port port;
    auto s = make_server(port.url());
    s->section_name = std::string(300, 'n');
    session refused(*s);
    test_log::capture log(3);
    EXPECT_FALSE(refused.open().ok());
    const std::string &text = log.stop();
    // The prefix is cut to 255 characters: no closing quote, parenthesis or blank.
    EXPECT_TRUE(test_log::in_order(
        text, {"server('" + std::string(247, 'n') + "UA_Client_connect() fail (Bad"}));
    EXPECT_FALSE(refused.is_open());
    EXPECT_EQ(refused.stack_client(), nullptr);
}

TEST_F(Session, MessageLevels)
{
    refused_port port;
    auto s = make_server(port.url());
    session refused(*s);
    EXPECT_TRUE(logged_at([&] { refused.open().ok(); }, "UA_Client_connect() fail", 3));
    EXPECT_TRUE(logged_at([&] { refused.check().ok(); }, "reloading connection", 3));
    // An empty URL is tried, and the stack's refusal said.
    auto no_url = make_server("");
    session empty(*no_url);
    EXPECT_TRUE(
        logged_at([&] { empty.open().ok(); }, "server('plc') UA_Client_connect() fail (", 3));
}

TEST_F(Session, PasswordNeverReachesTheLog)
{
    const char *const passwords[] = {"s3cret-Pa55", "wr0ng-Secret"};
    for (int32_t mode : {SECURITY_NONE, SECURITY_SIGN_ENCRYPT}) {
        for (const char *password : passwords) {
            auto s = make_server(fixture_->url(), mode);
            if (mode != SECURITY_NONE)
                give_certificates(*s);
            s->identity.type = IDENTITY_CREDENTIALS;
            s->identity.username = "operator";
            s->identity.password = password;
            session opened(*s);
            test_log::capture log(8);
            opened.open().ok();
            const std::string &text = log.stop();
            EXPECT_NE(text.find("ActivateSession"), std::string::npos);  // level 8 really ran
            EXPECT_TRUE(test_log::absent(text, password));
        }
    }
}

TEST_F(Session, CheckLeavesADisabledServerAlone)
{
    auto s = make_server(fixture_->url());
    s->enabled = false;
    session held(*s);
    test_log::capture log(7);
    EXPECT_FALSE(held.check().ok());
    ASSERT_TRUE(held.open().ok());
    UA_Client *before = held.stack_client();
    UA_Client_disconnect(before);  // unhealthy, yet not looked at
    EXPECT_TRUE(held.check().ok());
    EXPECT_EQ(held.stack_client(), before);
    EXPECT_TRUE(test_log::absent(log.stop(), "reloading connection"));
}

TEST_F(Session, CheckConnectsThenKeepsAHealthyClient)
{
    auto s = make_server(fixture_->url());
    session held(*s);
    test_log::capture log(7);
    ASSERT_TRUE(held.check().ok());
    UA_Client *first = held.stack_client();
    EXPECT_TRUE(held.check().ok());
    EXPECT_EQ(held.stack_client(), first);
    const std::string &text = log.stop();
    EXPECT_EQ(test_log::count(text, "reloading connection"), 1u);
    // The second check finds the client healthy: channel open, session activated.
    const std::string healthy = "channel_status=" + std::to_string(UA_SECURECHANNELSTATE_OPEN) +
                                " connection_status=" + std::to_string(UA_STATUSCODE_GOOD) +
                                " session_status=" + std::to_string(UA_SESSIONSTATE_ACTIVATED);
    EXPECT_TRUE(test_log::in_order(text, {"reloading connection", healthy,
                                          "UA_Client_run_iterate(): Good"}))
        << text;
    EXPECT_TRUE(logged_at([&] { held.check().ok(); }, "channel_status=", 5));
    EXPECT_TRUE(logged_at([&] { held.check().ok(); }, "UA_Client_run_iterate(): Good", 5));
}

TEST_F(Session, CheckReplacesAClientWhoseSessionIsGone)
{
    auto s = make_server(fixture_->url());
    session held(*s);
    ASSERT_TRUE(held.check().ok());
    UA_Client_disconnect(held.stack_client());
    test_log::capture log(7);
    const bool renewed = held.check().ok();
    const std::string &text = log.stop();
    ASSERT_TRUE(renewed);
    UA_SessionState state;
    UA_Client_getState(held.stack_client(), nullptr, &state, nullptr);
    EXPECT_EQ(state, UA_SESSIONSTATE_ACTIVATED);
    const std::string closed = "session_status=" + std::to_string(UA_SESSIONSTATE_CLOSED);
    EXPECT_TRUE(test_log::in_order(text, {closed, "reloading connection"})) << text;
}

TEST_F(Session, CheckEndsWithoutClientWhenTheServerIsGone)
{
    refused_port port;
    auto s = make_server(fixture_->url());
    session held(*s);
    ASSERT_TRUE(held.check().ok());
    UA_Client_disconnect(held.stack_client());
    s->url = port.url();
    EXPECT_FALSE(held.check().ok());
    EXPECT_EQ(held.stack_client(), nullptr);
}

TEST_F(Session, ServerThatNeverAnswersEndsWithoutClient)
{
    silent_server silent;
    auto s = make_server(silent.url());
    s->timeout = 300;
    session opened(*s);
    EXPECT_FALSE(opened.open().ok());
    EXPECT_FALSE(opened.is_open());
}
