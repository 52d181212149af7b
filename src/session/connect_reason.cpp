/*
 * Words the failure of a connect, or of the certificates and keys it needs, as one reason that
 * names the option to look at and the status. utl_connect_failure_reason tries its cases in a
 * fixed order and lets the server's options, the connect facts and the endpoint offers settle a
 * status with several causes. utl_reason_needs_offers runs through the same tests to tell whether
 * those offers would matter, so a change to the cases of one has to be matched in the other.
 */
#include "session/connect_reason.h"

#include "log/reason.h"

#include <algorithm>
#include <string>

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
bool plain_password(const server &s, const connect_facts &facts)
{
    // A configured certificate or an own identity rules this reading out, even with security mode
    // None.
    return s.identity.type == IDENTITY_CREDENTIALS && s.security.mode == SECURITY_NONE &&
           s.security.certificate.empty() && !facts.own_identity;
}

// A secure mode tried without a certificate or key: the loader takes an
// empty path as given, and the stack then has no secure policy to offer.
const char *missing_material(const server &s)
{
    // Neither option is missed when the mode is None or the router's identity is used. When both
    // are empty, the certificate is named first.
    if (s.security.mode == SECURITY_NONE || s.security.router_identity)
        return nullptr;
    if (s.security.certificate.empty())
        return "certificate";
    return s.security.key.empty() ? "key" : nullptr;
}

const char *login_name(const server &s)
{
    return s.identity.type == IDENTITY_CREDENTIALS ? "user name" : "anonymous";
}

// Agrees with login_name: an identity type other than IDENTITY_CREDENTIALS counts as anonymous, so
// the bit tested and the login named in a message match.
unsigned login_offer(const server &s)
{
    return s.identity.type == IDENTITY_CREDENTIALS ? OFFER_USER_NAME : OFFER_ANONYMOUS;
}

// Bit n of the mask stands for security mode n: a mask of 6 has bits 1 and 2 set and gives "1, 2".
// A mask without any of the modes gives "none".
std::string modes_text(unsigned modes)
{
    std::string text;
    for (int mode = SECURITY_NONE; mode <= SECURITY_SIGN_ENCRYPT; ++mode) {
        if (modes & (1u << mode))
            text += (text.empty() ? "" : ", ") + std::to_string(mode);
    }
    return text.empty() ? "none" : text;
}

const char *tokens_text(unsigned tokens)
{
    // Compares the mask as a whole, so the wording fits a mask made up of these two bits alone.
    if (tokens == (OFFER_ANONYMOUS | OFFER_USER_NAME))
        return "anonymous and user name logins";
    if (tokens == OFFER_ANONYMOUS)
        return "anonymous logins only";
    return tokens == OFFER_USER_NAME ? "user name logins only" : "neither anonymous nor user name logins";
}

// Whether an entry of the trust list is one of the certificates that the
// server names on its endpoints.
bool server_certificate_in_trust_list(const server &s, const endpoint_offers &offers)
{
    for (const byte_string &entry : s.security.tcl) {
        byte_string der;
        // An entry may be DER or PEM, while the comparison below is of exact bytes, so each entry
        // is brought to DER first. One that is no certificate is passed over and cannot match.
        if (!utl_is_certificate(ua_view(entry), &der))
            continue;
        for (const byte_string &offered : offers.certificates)
            if (offered == der)
                return true;
    }
    return false;
}

// With security mode None these statuses are not read as a refused channel and fall through to the
// later cases.
bool channel_refused(const server &s, UA_StatusCode status)
{
    return s.security.mode != SECURITY_NONE &&
           one_of(status, {UA_STATUSCODE_BADCERTIFICATEUNTRUSTED,
                           UA_STATUSCODE_BADCERTIFICATECHAININCOMPLETE,
                           UA_STATUSCODE_BADSECURITYCHECKSFAILED});
}

bool no_endpoint_or_refused_login(const server &s, UA_StatusCode status)
{
    // BadInternalError is too general to mean a missing endpoint by itself, so it counts only with
    // a secure mode.
    return one_of(status, {UA_STATUSCODE_BADIDENTITYTOKENREJECTED,
                           UA_STATUSCODE_BADSECURITYMODEREJECTED,
                           UA_STATUSCODE_BADSECURITYPOLICYREJECTED}) ||
           (status == UA_STATUSCODE_BADINTERNALERROR && s.security.mode != SECURITY_NONE);
}

// Either side may refuse a secure channel with the same status: the server's
// certificates tell which. Our side takes only what the trust list holds.
std::string refused_channel_reason(const server &s, const connect_facts &facts, const char *name)
{
    // An empty trust list settles the matter without any offers. Otherwise blame falls on our side
    // only if the server's certificates are known and none is in the list; if one is, the server
    // must be the side that refused. Offers without certificates are treated like no offers, and
    // the reason then names both possibilities.
    if (s.security.tcl.empty() || (facts.offers && !facts.offers->certificates.empty() &&
                                   !server_certificate_in_trust_list(s, *facts.offers)))
        return reason_format("the server's certificate is not trusted: add it to option tcl (%s)",
                             name);
    else if (facts.offers && !facts.offers->certificates.empty() && facts.own_identity)
        return reason_format("the server does not trust the router's certificate %s: trust it on "
                             "the server (client_certificate hands it out) (%s)",
                             facts.own_thumbprint.c_str(), name);
    else if (facts.offers && !facts.offers->certificates.empty())
        return reason_format(
            "the server refused the secure channel: it does not trust option certificate "
            "(give it that certificate to trust) (%s)",
            name);
    else if (facts.own_identity)
        return reason_format("the secure channel was refused: the server's certificate is not in "
                             "option tcl, or the server does not trust the router's certificate "
                             "%s (client_certificate hands it out) (%s)",
                             facts.own_thumbprint.c_str(), name);
    else
        return reason_format(
            "the secure channel was refused: the server's certificate is not in option "
            "tcl, or the server does not trust option certificate (%s)",
            name);
}

// An empty client_policies means that the client's policies are not known. Every policy then
// passes, so that none is wrongly reported as lacking.
bool client_has(const connect_facts &facts, const std::string &policy)
{
    return facts.client_policies.empty() ||
           std::find(facts.client_policies.begin(), facts.client_policies.end(), policy) !=
               facts.client_policies.end();
}

// "Basic256Sha256" of ".../SecurityPolicy#Basic256Sha256".
std::string policy_name(const std::string &uri)
{
    // A URI without '#' is returned whole.
    const size_t hash = uri.rfind('#');
    return hash == std::string::npos ? uri : uri.substr(hash + 1);
}

// The stack answers alike when no endpoint fits the request and when the
// server refuses the login: the server's endpoints tell which.
std::string no_endpoint_or_refused_login_reason(const server &s, const connect_facts &facts,
                                                UA_StatusCode status, const char *name)
{
    const int mode = static_cast<int>(s.security.mode);
    // Without offers the two causes cannot be told apart, so the text gives both. The "n" makes
    // "an anonymous login" beside "a user name login".
    if (!facts.offers) {
        return reason_format(
            "no endpoint of the server takes security_mode %d with a%s %s login, or the "
            "server refused the login (%s)",
            mode, s.identity.type == IDENTITY_CREDENTIALS ? "" : "n", login_name(s), name);
    }
    const endpoint_offers &offers = *facts.offers;
    if (!(offers.modes & (1u << mode))) {
        return reason_format(
            "the server has no endpoint for security_mode %d: it offers security_mode %s "
            "(%s)",
            mode, modes_text(offers.modes).c_str(), name);
    }
    // Collects the logins of the endpoints that have the right mode and a policy the client has.
    // If one such endpoint takes anonymous logins and another endpoint of that mode takes user
    // names under a policy the client lacks, tokens holds only OFFER_ANONYMOUS, and a user name
    // login is reported as not taken there.
    unsigned tokens = 0;
    const offered_endpoint *foreign = nullptr;  // of the mode, with a policy the client lacks
    for (const offered_endpoint &e : offers.endpoints) {
        if (e.mode != mode)
            continue;
        if (client_has(facts, e.policy))
            tokens |= e.tokens;
        else if (!foreign)
            foreign = &e;
    }
    // The order narrows the cause down. No usable login plus a foreign policy blames the policy; a
    // login missing from the mask blames the login type. After that an endpoint does take this
    // login, so only BadIdentityTokenRejected is left to mean that the login itself was refused,
    // and other statuses mean no usable endpoint.
    if (tokens == 0 && foreign)
        return reason_format(
            "the server's endpoints for security_mode %d use a security policy that the "
            "client lacks (%s) (%s)",
            mode, reason_part(policy_name(foreign->policy), 40).c_str(), name);
    else if (!(tokens & login_offer(s)))
        return reason_format(
            "the server takes no %s login with security_mode %d: it takes %s there (%s)",
            login_name(s), mode, tokens_text(tokens), name);
    else if (status != UA_STATUSCODE_BADIDENTITYTOKENREJECTED)
        return reason_format(
            "the server has no endpoint for security_mode %d that the client can use "
            "(%s)",
            mode, name);
    else if (s.identity.type == IDENTITY_CREDENTIALS)
        return reason_format("user name or password rejected (%s)", name);
    else
        return reason_format("the server refused the anonymous login (%s)", name);
}

} // namespace

// True only where the offers can change the wording. Statuses outside the two groups tested below,
// such as BadTimeout, end as false.
bool utl_reason_needs_offers(const server &s, UA_StatusCode status, const connect_facts &facts)
{
    // An answered login already shows that an endpoint was found, so its failure is worded without
    // them.
    if (facts.login_answered)
        return false;
    if (missing_material(s))
        return false;
    // With an empty trust list refused_channel_reason decides before it looks at the offers.
    if (channel_refused(s, status))
        return !s.security.tcl.empty();
    // A rejected token after a plain password has its own explanation, which comes before the
    // endpoint cases.
    return no_endpoint_or_refused_login(s, status) &&
           !(status == UA_STATUSCODE_BADIDENTITYTOKENREJECTED && plain_password(s, facts));
}

// The first matching case wins, so their order matters. Timeouts, lost connections and bad
// addresses come first, as they say nothing about certificates or logins. Missing material comes
// before the refusals it could cause. The plain password cases precede the general login ones, or
// their advice on encryption would never be given. With login_answered set, the channel and
// endpoint cases are out of reach.
std::string utl_connect_failure_reason(const server &s, UA_StatusCode status,
                                       const connect_facts &facts)
{
    const char *name = UA_StatusCode_name(status);
    // url points into this string, so it has to be a named local that lives until the reason is
    // formatted.
    const std::string url_part = reason_part(s.url, 80);
    const char *url = url_part.c_str();
    if (status == UA_STATUSCODE_BADTIMEOUT)
        return reason_format("no answer from %s within %d ms (%s)", url, s.timeout, name);
    else if (one_of(status, {UA_STATUSCODE_BADCONNECTIONREJECTED, UA_STATUSCODE_BADNOTCONNECTED,
                             UA_STATUSCODE_BADCONNECTIONCLOSED, UA_STATUSCODE_BADCOMMUNICATIONERROR,
                             UA_STATUSCODE_BADSECURECHANNELCLOSED}))
        return reason_format("connection to %s refused or closed (%s)", url, name);
    else if (one_of(status, {UA_STATUSCODE_BADTCPENDPOINTURLINVALID, UA_STATUSCODE_BADINVALIDARGUMENT}))
        return reason_format("option url '%s' is no opc.tcp://HOST:PORT address (%s)", url, name);
    else if (const char *option = missing_material(s))
        return reason_format(
            "option %s is missing: its path or file is empty (security modes Sign and "
            "SignAndEncrypt need it) (%s)",
            option, name);
    else if (!facts.login_answered && channel_refused(s, status))
        return refused_channel_reason(s, facts, name);
    else if (status == UA_STATUSCODE_BADIDENTITYTOKENREJECTED && plain_password(s, facts) &&
             !facts.identity_fault.empty())
        return reason_format(
            "the server takes the password only encrypted; option identity_dir '%s': %s "
            "(%s)",
            reason_part(facts.identity_dir, 48).c_str(), facts.identity_fault.c_str(), name);
    else if (status == UA_STATUSCODE_BADIDENTITYTOKENREJECTED && plain_password(s, facts))
        return reason_format(
            "the server takes the password only encrypted: set certificate, key and "
            "application_uri, or security_mode 1 or 2 (%s)",
            name);
    else if (one_of(status, {UA_STATUSCODE_BADUSERACCESSDENIED, UA_STATUSCODE_BADIDENTITYTOKENINVALID}) &&
             s.identity.type == IDENTITY_CREDENTIALS)
        return reason_format("user name or password rejected (%s)", name);
    else if (facts.login_answered ||
             one_of(status, {UA_STATUSCODE_BADUSERACCESSDENIED, UA_STATUSCODE_BADIDENTITYTOKENINVALID}))
        return reason_format("the server refused the %s login (%s)", login_name(s), name);
    else if (no_endpoint_or_refused_login(s, status))
        return no_endpoint_or_refused_login_reason(s, facts, status, name);
    else
        return reason_format("no session with %s (%s)", url, name);
}

// The status alone does not tell which fault it was, so the text lists the likely ones;
// utl_pair_fault_reason is for when the fault is known.
std::string utl_encryption_failure_reason(UA_StatusCode status)
{
    return reason_format(
        "options certificate and key: the stack cannot use them (a key that needs a "
        "password, or no certificate and key of one pair) (%s)",
        UA_StatusCode_name(status));
}

std::string utl_pair_fault_reason(pair_fault fault, UA_StatusCode status)
{
    const char *name = UA_StatusCode_name(status);
    if (fault == PAIR_NO_CERTIFICATE)
        return reason_format(
            "option certificate: the file is no X.509 certificate of an RSA key, DER or "
            "PEM (%s)",
            name);
    else if (fault == PAIR_NO_KEY)
        return reason_format(
            "options certificate and key: the stack cannot use them: the key is no RSA "
            "private key, or needs a password (%s)",
            name);
    else if (fault == PAIR_NOT_MATCHING)
        return reason_format(
            "options certificate and key: the stack cannot use them: certificate and key "
            "are no pair (%s)",
            name);
    // A value other than the three faults above gives an empty reason.
    return "";
}

std::string utl_trust_entry_reason(size_t entry, UA_StatusCode status)
{
    // entry counts from 0 and the text from 1: index 0 is shown as "entry 1".
    return reason_format("option tcl, entry %zu: the file is no X.509 certificate, DER or PEM (%s)",
                         entry + 1, UA_StatusCode_name(status));
}
