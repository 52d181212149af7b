// The endpoint memory's order and bounds, fed GetEndpoints answers as the
// stack decodes them: the entry used last stays, a server that answered
// nothing usable is not asked again, and a server's oversized endpoint is
// not kept.
#include "session/endpoint_cache.h"

#include "support/loopback.h"

#include <gtest/gtest.h>

#include <open62541/client_config_default.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

const UA_String none_policy = UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#None");

// The server record of the given port (a record is not copied).
const server &server_at(std::uint16_t port)
{
    static std::map<std::uint16_t, server> servers;
    server &s = servers[port];
    s.url = test_net::loopback_url(port);
    s.security.mode = SECURITY_NONE;
    s.identity.type = IDENTITY_ANONYMOUS;
    s.timeout = 1000;
    return s;
}

// One None endpoint with an anonymous token, and certificate bytes of the given size.
struct answer {
    UA_GetEndpointsResponse response;
    explicit answer(size_t certificate_bytes = 0)
    {
        UA_GetEndpointsResponse_init(&response);
        response.endpoints = UA_EndpointDescription_new();
        response.endpointsSize = 1;
        UA_EndpointDescription &e = response.endpoints[0];
        e.securityMode = UA_MESSAGESECURITYMODE_NONE;
        UA_String_copy(&none_policy, &e.securityPolicyUri);
        e.userIdentityTokens = UA_UserTokenPolicy_new();
        e.userIdentityTokensSize = 1;
        e.userIdentityTokens[0].tokenType = UA_USERTOKENTYPE_ANONYMOUS;
        if (certificate_bytes > 0)
            UA_ByteString_allocBuffer(&e.serverCertificate, certificate_bytes);
    }
    ~answer() { UA_GetEndpointsResponse_clear(&response); }
};

bool recalled(const server &s)
{
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    UA_ClientConfig_setDefault(&config);
    bool found = utl_endpoint_recall(s, config);
    UA_ClientConfig_clear(&config);
    return found;
}

class endpoint_order : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (std::uint16_t port = 1; port <= 40; ++port)
            utl_endpoint_forget(server_at(port));
    }
    bool learn(const server &s, const answer &a = answer())
    {
        return utl_endpoint_learn_from(s, a.response, none_policy, UA_MESSAGESECURITYMODE_NONE);
    }
};

TEST_F(endpoint_order, the_entry_used_last_is_kept_when_a_new_one_comes)
{
    const size_t n = ENDPOINT_MEMORY_ENTRIES;
    for (size_t i = 1; i <= n; ++i)
        ASSERT_TRUE(learn(server_at(static_cast<std::uint16_t>(i))));
    // The first learnt is used now; the second is then the least recently used.
    ASSERT_TRUE(recalled(server_at(1)));
    ASSERT_TRUE(learn(server_at(static_cast<std::uint16_t>(n + 1))));
    EXPECT_TRUE(recalled(server_at(1)));
    EXPECT_FALSE(recalled(server_at(2)));
    EXPECT_TRUE(recalled(server_at(static_cast<std::uint16_t>(n + 1))));
}

TEST_F(endpoint_order, servers_used_in_turn_one_more_than_kept_still_hit_after_each_use)
{
    const auto n = static_cast<std::uint16_t>(ENDPOINT_MEMORY_ENTRIES + 1);
    for (int round = 0; round < 2; ++round)
        for (std::uint16_t i = 1; i <= n; ++i)
            if (!recalled(server_at(i)))
                learn(server_at(i));
    // The last ENDPOINT_MEMORY_ENTRIES used are all there.
    for (std::uint16_t i = 2; i <= n; ++i)
        EXPECT_TRUE(recalled(server_at(i))) << i;
}

TEST_F(endpoint_order, an_answer_without_a_usable_endpoint_is_remembered_as_such)
{
    struct case_ {
        const char *what;
        UA_StatusCode result;
        UA_MessageSecurityMode mode;
        size_t certificate_bytes;
    };
    const case_ cases[] = {
        {"a failed answer", UA_STATUSCODE_BADTIMEOUT, UA_MESSAGESECURITYMODE_NONE, 0},
        {"no endpoint of the channel's mode", UA_STATUSCODE_GOOD, UA_MESSAGESECURITYMODE_SIGN, 0},
        {"an endpoint larger than kept", UA_STATUSCODE_GOOD, UA_MESSAGESECURITYMODE_NONE,
         ENDPOINT_MEMORY_ENTRY_BYTES},
    };
    std::uint16_t port = 20;
    for (const case_ &c : cases) {
        answer a(c.certificate_bytes);
        a.response.responseHeader.serviceResult = c.result;
        a.response.endpoints[0].securityMode = c.mode;
        const server &s = server_at(++port);
        EXPECT_FALSE(learn(s, a)) << c.what;
        EXPECT_FALSE(recalled(s)) << c.what;
    }
}

}  // namespace
