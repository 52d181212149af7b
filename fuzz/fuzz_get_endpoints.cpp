// A server's answer to GetEndpoints, as the endpoint memory learns from it:
// the bytes are decoded by the stack as the response, the memory chooses
// and keeps an endpoint for each kind of session, recalls it into a client
// configuration and forgets it. Nothing may crash, leak or be kept past the
// memory's bounds.
#include "log/log.h"
#include "session/endpoint_cache.h"

#include <open62541/client_config_default.h>

#include <cstring>

namespace {

const UA_String policies[] = {
    UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#None"),
    UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"),
};

struct session_kind {
    int32_t mode;
    int32_t identity;
    UA_MessageSecurityMode channel;
    const UA_String *policy;
};

const session_kind kinds[] = {
    {SECURITY_NONE, IDENTITY_ANONYMOUS, UA_MESSAGESECURITYMODE_NONE, &policies[0]},
    {SECURITY_NONE, IDENTITY_CREDENTIALS, UA_MESSAGESECURITYMODE_NONE, &policies[0]},
    {SECURITY_SIGN, IDENTITY_ANONYMOUS, UA_MESSAGESECURITYMODE_SIGN, &policies[1]},
    {SECURITY_SIGN_ENCRYPT, IDENTITY_CREDENTIALS, UA_MESSAGESECURITYMODE_SIGNANDENCRYPT,
     &policies[1]},
};

void learn_and_recall(server &s, const session_kind &k, const UA_GetEndpointsResponse &response)
{
    s.security.mode = k.mode;
    s.identity.type = k.identity;
    utl_endpoint_learn_from(s, response, *k.policy, k.channel);
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    if (UA_ClientConfig_setDefault(&config) == UA_STATUSCODE_GOOD)
        utl_endpoint_recall(s, config);
    UA_ClientConfig_clear(&config);
    utl_endpoint_forget(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (log_init(2, 8), true);
    (void)quiet;
    UA_ByteString bytes = {size, const_cast<UA_Byte *>(data)};
    UA_GetEndpointsResponse response;
    if (UA_decodeBinary(&bytes, &response, &UA_TYPES[UA_TYPES_GETENDPOINTSRESPONSE], nullptr) !=
        UA_STATUSCODE_GOOD)
        return 0;
    static server s;
    s.url = "opc.tcp://127.0.0.1:4840";
    s.timeout = 1000;
    for (const session_kind &k : kinds)
        learn_and_recall(s, k, response);
    UA_GetEndpointsResponse_clear(&response);
    return 0;
}
