// Every refusal of a login is final for the call: whatever a server answers
// to ActivateSession on a remembered endpoint, the login goes once (a second
// failed login would count against the user on servers that lock accounts).
// A relay counts the ActivateSession requests; the demo server takes the
// first login (so that its endpoint is remembered) and refuses every later
// one with the status of the case.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/fault_relay.h"

#include <open62541/types.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace {

using host = e2e::daemons::host;
using json = nlohmann::json;

e2e::daemons &running(host h)
{
    static std::map<host, std::unique_ptr<e2e::daemons>> started;
    std::unique_ptr<e2e::daemons> &d = started[h];
    if (!d || !d->alive())
        d = std::make_unique<e2e::daemons>(h, 4);
    return *d;
}

json anonymous_login(const std::string &url)
{
    return {{"url", url}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};
}

const UA_StatusCode refusals[] = {
    UA_STATUSCODE_BADSECURITYCHECKSFAILED, UA_STATUSCODE_BADUSERSIGNATUREINVALID,
    UA_STATUSCODE_BADINTERNALERROR,        UA_STATUSCODE_BADUSERACCESSDENIED,
    UA_STATUSCODE_BADIDENTITYTOKENREJECTED, UA_STATUSCODE_BADTOOMANYSESSIONS,
};

class login_refused : public testing::TestWithParam<std::tuple<host, UA_StatusCode>> {};

TEST_P(login_refused, on_a_remembered_endpoint_is_sent_once)
{
    const auto &[h, refusal] = GetParam();
    e2e::daemons &d = running(h);
    ASSERT_TRUE(d.ready()) << d.startup_error();
    e2e::demo_server server({"--refuse-login", std::to_string(refusal), "--take-logins", "1"});
    ASSERT_FALSE(server.url().empty()) << server.startup_error();
    fault_relay relay(e2e::port_of(server.url()), fault_relay::action::forward, nullptr,
                      fault_relay::request::activate_session);
    const std::string message = anonymous_login(relay.url()).dump();

    e2e::ubus_result learnt = d.ubus({"call", "opcua_client.rpc", "test_server", message});
    ASSERT_EQ(learnt.reply, e2e::ok_reply("OK")) << learnt.out << learnt.reason;
    ASSERT_EQ(relay.reads(), 1u);

    e2e::ubus_result refused = d.ubus({"call", "opcua_client.rpc", "test_server", message});
    EXPECT_EQ(refused.reply, e2e::error_reply()) << refused.out;
    EXPECT_EQ(refused.reason, std::string("the server refused the anonymous login (") +
                                  UA_StatusCode_name(refusal) + ")");
    EXPECT_EQ(relay.reads(), 2u) << refused.reason << "\n" << d.host_stderr();
}

INSTANTIATE_TEST_SUITE_P(
    e2e, login_refused,
    testing::Combine(testing::Values(host::rpcd, host::rpc_host), testing::ValuesIn(refusals)),
    [](const auto &info) {
        return std::string(e2e::host_name(std::get<0>(info.param))) + "_" +
               UA_StatusCode_name(std::get<1>(info.param));
    });

}  // namespace
