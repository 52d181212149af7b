#include "utl/connect_reason.h"

#include "log/reason.h"

namespace {

bool one_of(UA_StatusCode status, std::initializer_list<UA_StatusCode> codes)
{
    for (UA_StatusCode c : codes)
        if (status == c)
            return true;
    return false;
}

// The password went as plain text over None; a server that wants it
// encrypted refuses the token.
bool plain_password(const server &s)
{
    return s.identity.type == IDENTITY_CREDENTIALS && s.security.mode == SECURITY_NONE &&
           s.security.certificate.empty();
}

} // namespace

void utl_note_connect_failure(const server &s, UA_StatusCode status)
{
    const char *name = UA_StatusCode_name(status);
    const char *url = s.url.c_str();
    if (status == UA_STATUSCODE_BADTIMEOUT)
        reason_note("no answer from %.80s within %d ms (%s)", url, s.timeout, name);
    else if (one_of(status, {UA_STATUSCODE_BADCONNECTIONREJECTED, UA_STATUSCODE_BADNOTCONNECTED,
                             UA_STATUSCODE_BADCONNECTIONCLOSED, UA_STATUSCODE_BADCOMMUNICATIONERROR,
                             UA_STATUSCODE_BADSECURECHANNELCLOSED}))
        reason_note("connection to %.80s refused or closed (%s)", url, name);
    else if (one_of(status, {UA_STATUSCODE_BADTCPENDPOINTURLINVALID, UA_STATUSCODE_BADINVALIDARGUMENT}))
        reason_note("option url '%.80s' is no opc.tcp://HOST:PORT address (%s)", url, name);
    else if (one_of(status, {UA_STATUSCODE_BADCERTIFICATEUNTRUSTED,
                             UA_STATUSCODE_BADCERTIFICATECHAININCOMPLETE,
                             UA_STATUSCODE_BADSECURITYCHECKSFAILED}) &&
             s.security.mode != SECURITY_NONE)
        reason_note("the server's certificate is not trusted: add it to option tcl (%s)", name);
    else if (status == UA_STATUSCODE_BADIDENTITYTOKENREJECTED && plain_password(s))
        reason_note("the server takes the password only encrypted: set certificate, key and "
                    "application_uri, or security_mode 1 or 2 (%s)", name);
    else if (one_of(status, {UA_STATUSCODE_BADUSERACCESSDENIED, UA_STATUSCODE_BADIDENTITYTOKENINVALID,
                             UA_STATUSCODE_BADIDENTITYTOKENREJECTED}))
        reason_note("user name or password rejected (%s)", name);
    else if (one_of(status, {UA_STATUSCODE_BADSECURITYMODEREJECTED,
                             UA_STATUSCODE_BADSECURITYPOLICYREJECTED}) ||
             (status == UA_STATUSCODE_BADINTERNALERROR && s.security.mode != SECURITY_NONE))
        reason_note("the server has no endpoint for security_mode %d (%s)",
                    static_cast<int>(s.security.mode), name);
    else
        reason_note("no session with %.80s (%s)", url, name);
}

void utl_note_encryption_failure(const server &, UA_StatusCode status)
{
    reason_note("options certificate and key: the stack cannot use them (a key that needs a "
                "password, or no certificate and key of one pair) (%s)",
                UA_StatusCode_name(status));
}
