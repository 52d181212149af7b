// An admin's way from nothing to a SignAndEncrypt session, through uhttpd's
// ubus path, stock rpcd and the package's ACL file, with nothing but ubus
// calls on the router: the server's certificate from list_endpoints trusted
// with trust_certificate, the router's own from client_certificate handed to
// a demo server that trusts only the certificates its folder holds.
#include "support/certs.h"
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/temp_dir.h"
#include "support/ubus_web.h"
#include "support/web_setup.h"

#include <open62541/types.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using nlohmann::json;

// The calls and the reader of this test agree on this object alone: each call lambda use passes
// it, so the ACL check of the logged-in user applies to every step.
const std::string object_name = "opcua_client.rpc";

// Members are built in the order declared and destroyed in reverse. The folder comes first because
// the server's arguments take its path, and it then outlasts the server process that reads it.
struct environment {
    test_fs::temp_dir server_trust;
    e2e::demo_server server{{"--certificate", test_certs::certificates().server.certificate, "--key",
                             test_certs::certificates().server.key, "--trust-dir",
                             server_trust.path().string()}};
    e2e::daemons router{e2e::daemons::host::rpcd,
                        e2e::web_options("config main 'main'\n\toption debug '7'\n")};
};

// Built on the first call and kept until the process ends, so both start-up checks of the test
// look at the same server and router.
environment &env()
{
    static environment e;
    return e;
}

// The input string is only borrowed: UA_String has no const pointer, hence the cast. The stack
// allocates the output, so its bytes are copied before UA_ByteString_clear() frees them.
std::string decoded(const std::string &base64)
{
    UA_String in{base64.size(), reinterpret_cast<UA_Byte *>(const_cast<char *>(base64.data()))};
    UA_ByteString out = UA_BYTESTRING_NULL;
    EXPECT_EQ(UA_ByteString_fromBase64(&out, &in), UA_STATUSCODE_GOOD);
    std::string bytes(reinterpret_cast<const char *>(out.data), out.length);
    UA_ByteString_clear(&out);
    return bytes;
}

// Each step removes one obstacle and the next call shows the one behind it: first the router
// refuses the server, then the server refuses the router, then the session opens. Reordering the
// steps would change which refusal comes back.
TEST(secure_setup, an_admin_reaches_sign_and_encrypt_with_ubus_calls_alone)
{
    ASSERT_FALSE(env().server.url().empty()) << env().server.startup_error();
    ASSERT_TRUE(env().router.ready()) << env().router.startup_error();
    e2e::ubus_web ubus(env().router.web_port());
    const std::string admin = ubus.login(e2e::admin_login.user, e2e::admin_login.password);
    ASSERT_FALSE(admin.empty());
    // Element 0 of the result is the ubus status and element 1 the method's own reply, whose error
    // is a separate matter. EXPECT is used because ASSERT cannot stand in a lambda that returns a
    // value.
    auto call = [&](const std::string &method, const json &args) {
        json reply = ubus.call(admin, object_name, method, args);
        EXPECT_EQ(e2e::member_at(reply, "/result/0"), 0) << method << reply;
        return e2e::member_at(reply, "/result/1");
    };
    const std::string url = env().server.url();

    json listed = call("list_endpoints", {{"url", url}, {"timeout", 5000}});
    std::string certificate;
    // There is no break, so the last endpoint with mode 2 wins. An entry without the field counts
    // as 0 and is passed over.
    for (const json &e : listed.value("endpoints", json::array()))
        if (e.value("security_mode", 0) == 2)
            certificate = e.value("certificate", "");
    ASSERT_FALSE(certificate.empty()) << listed;

    // The table names no certificate or key in any step, so the later refusal quoting the
    // thumbprint from client_certificate shows which certificate the router presents.
    json session = {{"url", url}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 2}};
    json first = call("test_server", session);
    EXPECT_EQ(first.value("reason", ""),
              "the server's certificate is not trusted: add it to option tcl (BadSecurityChecksFailed)");

    json trusted = call("trust_certificate", {{"certificate", certificate}});
    ASSERT_EQ(trusted.value("error", -1), 0) << trusted;
    // The list gets the path that trust_certificate returned, not the certificate text that was
    // sent to it.
    session["tcl"] = json::array({trusted.value("path", "")});

    json ours = call("client_certificate", {{"timeout", 30000}});
    ASSERT_EQ(ours.value("error", -1), 0) << ours;
    EXPECT_EQ(ours["key"], json({{"algorithm", "RSA"}, {"bits", 2048}}));
    json refused = call("test_server", session);
    EXPECT_EQ(refused.value("reason", ""),
              "the server does not trust the router's certificate " + ours.value("thumbprint", "") +
                  ": trust it on the server (client_certificate hands it out) "
                  "(BadSecurityChecksFailed)");

    // The admin gives the server the router's certificate, the server's own way.
    std::ofstream(env().server_trust.at("router.der"), std::ios::binary)
        << decoded(ours.value("certificate", ""));
    // The temporary stream closed at the end of its statement, so the file is complete by now. The
    // server process is the one that refused a moment ago; it is not restarted.
    EXPECT_EQ(call("test_server", session), e2e::ok_reply("OK"));
    session["security_mode"] = 1;
    EXPECT_EQ(call("test_server", session), e2e::ok_reply("OK"));
}

}  // namespace
