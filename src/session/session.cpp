#include "session/session.h"

#include "log/log.h"
#include "session/async_request.h"
#include "session/client_close.h"
#include "session/client_steps.h"
#include "session/endpoint_fields.h"
#include "identity/certificate_facts.h"
#include "identity/client_identity.h"
#include "identity/x509_pair.h"
#include "session/connect_reason.h"
#include "session/endpoint_cache.h"
#include "base/message_limits.h"
#include "session/server_prefix.h"
#include "base/stack_log.h"

#include <open62541/client_config_default.h>
#include <open62541/plugin/pki.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr UA_UInt32 channel_life_time_ms = 1200000;
constexpr UA_UInt32 session_timeout_ms = 7200000;

// Without a callback the stack asks for a key's password on standard input,
// which would block the daemon: a key that needs one is refused instead.
UA_StatusCode no_key_password(UA_ClientConfig *, UA_ByteString *)
{
    return UA_STATUSCODE_BADSECURITYCHECKSFAILED;
}

// The certificate, key and application URI that a session presents: the
// server record's as loaded, or the router's own identity in their place.
// The record is never changed: the next call finds it as it was loaded.
struct client_material {
    const server *s = nullptr;
    // The session's deadline: the call's, or the server's timeout from the
    // start of connecting.
    std::chrono::steady_clock::time_point deadline;
    std::optional<client_identity> own;  // the router's identity, when it stands in
    bool refused = false;                // the router's identity is there but refused
    connect_facts facts;
    // The session's: the first cause of this open, and the logger of its
    // clients with what the stack says only in its log.
    first_cause *cause = nullptr;
    first_cause *stack = nullptr;
    UA_Logger *logger = nullptr;

    const byte_string &certificate() const { return own ? own->certificate : s->security.certificate; }
    const byte_string &key() const { return own ? own->key : s->security.key; }
    // A secure mode on the router's identity may name an application URI of its own.
    std::optional<std::string> application_uri() const
    {
        if (own && !(s->security.router_identity && s->security.application_URI))
            return own->application_uri;
        return s->security.application_URI;
    }
    bool present() const
    {
        return !certificate().empty() && !key().empty() && application_uri().has_value();
    }
};

// Most servers take a password on their None endpoint only encrypted with
// their certificate, which needs a client certificate: a user-name login
// over None without one of its own uses the router's own identity. A
// configured certificate always wins. An identity that is there but
// refused is no identity: the password does not go without it (refused is
// set and its reason is the cause).
bool wants_router_identity(const server &s)
{
    if (s.security.router_identity)
        return true;
    return s.identity.type == IDENTITY_CREDENTIALS && s.security.mode == SECURITY_NONE &&
           s.security.certificate.empty() && s.security.key.empty();
}

client_material material_for(const server &s, steady_time deadline, first_cause &cause,
                             first_cause &stack, UA_Logger &logger)
{
    client_material m;
    m.s = &s;
    m.deadline = deadline;
    m.cause = &cause;
    m.stack = &stack;
    m.logger = &logger;
    if (!wants_router_identity(s))
        return m;
    m.facts.identity_dir = utl_identity_dir();
    std::string refusal;
    m.own = utl_client_identity(m.facts.identity_dir, true, m.deadline, m.refused,
                                &m.facts.identity_fault, &refusal);
    cause.note(refusal);
    if (!m.own) {
        if (!m.refused)
            LOGX(4, "no client identity of the router's own: the password goes as the endpoint takes it");
        return m;
    }
    LOGX(5, "the router's client identity %s for %s", m.own->application_uri.c_str(),
         s.security.router_identity ? "the secure mode" : "the user name over None");
    m.facts.own_identity = true;
    m.facts.own_thumbprint = utl_sha1_hex(ua_view(m.own->certificate));
    m.facts.identity_fault.clear();
    return m;
}

// The trust list and the configured pair as the stack would take them,
// checked before connecting so that a fault is named for its option; the
// router's own identity was checked when it was read.
UA_StatusCode check_material(const server &s, const client_material &m)
{
    for (size_t i = 0; i < s.security.tcl.size(); ++i) {
        if (!utl_is_certificate(ua_view(s.security.tcl[i]))) {
            m.cause->note(utl_trust_entry_reason(i, UA_STATUSCODE_BADCERTIFICATEINVALID));
            return UA_STATUSCODE_BADCERTIFICATEINVALID;
        }
    }
    if (m.own)
        return UA_STATUSCODE_GOOD;
    const pair_fault fault = utl_check_pair(ua_view(m.certificate()), ua_view(m.key())).fault;
    const UA_StatusCode status = fault == PAIR_NO_CERTIFICATE ? UA_STATUSCODE_BADCERTIFICATEINVALID
                                 : fault == PAIR_OK           ? UA_STATUSCODE_GOOD
                                                              : UA_STATUSCODE_BADSECURITYCHECKSFAILED;
    m.cause->note(utl_pair_fault_reason(fault, status));
    return status;
}

UA_StatusCode set_default_encryption(UA_ClientConfig &config, const server &s,
                                     const client_material &m);

// Fills the configuration for one connection; on failure nothing stays allocated in it.
UA_StatusCode set_up_config(UA_ClientConfig &config, const server &s, const client_material &m)
{
    std::memset(&config, 0, sizeof config);
    config.logging = m.logger;
    // The stack's connect waits this long from its start: what is left of
    // the deadline, at least a millisecond (0 would be no limit).
    config.timeout = static_cast<UA_UInt32>(
        std::max<int64_t>(std::min<int64_t>(ms_until(m.deadline), s.timeout), 1));
    config.secureChannelLifeTime = channel_life_time_ms;
    config.requestedSessionTimeout = session_timeout_ms;
    config.securityMode = utl_ua_security_mode(s.security.mode);
    config.privateKeyPasswordCallback = no_key_password;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    if (m.present()) {
        status = check_material(s, m);
        if (status != UA_STATUSCODE_GOOD)
            return status;
    }
    status = m.present() ? set_default_encryption(config, s, m) : UA_ClientConfig_setDefault(&config);
    if (status != UA_STATUSCODE_GOOD) {
        UA_ClientConfig_clear(&config);
        return status;
    }
    config.localConnectionConfig.localMaxMessageSize = UTL_MAX_MESSAGE_BYTES;
    config.localConnectionConfig.localMaxChunkCount = UTL_MAX_CHUNK_COUNT;
    return status;
}

UA_String copy_text(const std::string &text, UA_StatusCode &status)
{
    UA_String copy = UA_String_fromChars(text.c_str());
    if (!copy.data)
        status = UA_STATUSCODE_BADOUTOFMEMORY;
    return copy;
}

// Gives the client a user-name token with copies of the server's credentials.
UA_StatusCode set_user_name_token(UA_Client *client, const server &s)
{
    auto *token = static_cast<UA_UserNameIdentityToken *>(
        UA_new(&UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]));
    if (!token)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    token->userName = copy_text(s.identity.username, status);
    token->password = copy_text(s.identity.password, status);
    if (status != UA_STATUSCODE_GOOD) {
        UA_delete(token, &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]);
        return status;
    }
    UA_ClientConfig *config = UA_Client_getConfig(client);
    UA_clear(&config->userIdentityToken, &UA_TYPES[UA_TYPES_EXTENSIONOBJECT]);
    UA_ExtensionObject_setValue(&config->userIdentityToken, token,
                                &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]);
    return UA_STATUSCODE_GOOD;
}

}  // namespace

namespace {

UA_StatusCode set_default_encryption(UA_ClientConfig &config, const server &s,
                                     const client_material &m)
{
    std::vector<UA_ByteString> trust_list;
    trust_list.reserve(s.security.tcl.size());
    for (const byte_string &entry : s.security.tcl)
        trust_list.push_back(ua_view(entry));

    // The stack loses (leaks) its copies of a key it cannot load, in its
    // decryption as in its set-up: PEM text goes through its decryption (no
    // password: a key that needs one fails here, never at a prompt on the
    // daemon's standard input), and what reaches the set-up is an RSA key in
    // DER that was compared with the certificate before.
    const UA_ByteString key = ua_view(m.key());
    UA_ByteString der = UA_BYTESTRING_NULL;
    UA_StatusCode status = key.length > 0 && key.data[0] == '-'
                               ? UA_PKI_decryptPrivateKey(key, UA_BYTESTRING_NULL, &der)
                               : UA_ByteString_copy(&key, &der);
    if (status == UA_STATUSCODE_GOOD &&
        utl_check_pair(ua_view(m.certificate()), der).fault != PAIR_OK)
        status = UA_STATUSCODE_BADSECURITYCHECKSFAILED;
    if (status == UA_STATUSCODE_GOOD)
        status = UA_ClientConfig_setDefaultEncryption(&config, ua_view(m.certificate()), der,
                                                      trust_list.data(), trust_list.size(),
                                                      nullptr, 0);
    UA_ByteString_clear(&der);

    UA_String uri = UA_String_fromChars(m.application_uri().value_or("").c_str());
    if (!uri.data) {
        LOGX(2, "Failed to duplicate application URI");
        return UA_STATUSCODE_BADOUTOFMEMORY;
    }
    UA_String_clear(&config.clientDescription.applicationUri);
    config.clientDescription.applicationUri = uri;
    return status;
}

}  // namespace

namespace {

// Below this, asking the server what it offers would hardly be answered.
constexpr int64_t min_offers_wait_ms = 20;

std::vector<std::string> policies_of(const UA_ClientConfig &config)
{
    std::vector<std::string> uris;
    for (size_t i = 0; i < config.securityPoliciesSize; ++i) {
        const UA_String &uri = config.securityPolicies[i].policyUri;
        uris.emplace_back(reinterpret_cast<const char *>(uri.data), uri.length);
    }
    return uris;
}

// Why the session failed, as its cause. Where the status alone cannot tell whose
// fault it is, the server is asked what it offers, within what is left of
// the session's deadline (its channel closed by then too).
void note_failure(const server &s, const client_material &m, UA_StatusCode status,
                  std::vector<std::string> client_policies, bool login_answered)
{
    connect_facts facts = m.facts;
    facts.client_policies = std::move(client_policies);
    facts.login_answered = login_answered;
    if (utl_reason_needs_offers(s, status, facts) && ms_until(m.deadline) >= min_offers_wait_ms)
        facts.offers = utl_endpoint_offers(s, m.deadline, *m.stack);
    m.cause->note(m.stack->take());
    m.cause->note(utl_connect_failure_reason(s, status, facts));
}

// Tells, during one connect, whether the client sent its ActivateSession:
// the stack's session state passes "activate requested" only once the
// request is out, and an answer other than good ends the connect.
struct login_watch {
    bool sent = false;
};

// How one attempt at a session goes. It stays where it is while its client
// connects: the client's state callback notes the login into it.
struct attempt {
    bool with_remembered_endpoint = false;
    // The login went out: whatever the server answered to it, asking again
    // would count one more failed login against the user.
    bool login_sent = false;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    UA_Client *client = nullptr;  // made, and connecting while status is good
    std::vector<std::string> client_policies;
    login_watch watch;

    bool connecting() const { return client && status == UA_STATUSCODE_GOOD; }
};

void watch_login(UA_Client *client, UA_SecureChannelState, UA_SessionState session, UA_StatusCode)
{
    auto *watch = static_cast<login_watch *>(UA_Client_getContext(client));
    if (watch && session == UA_SESSIONSTATE_ACTIVATE_REQUESTED)
        watch->sent = true;
}

// Begins an attempt on the remembered endpoint when there is one and
// `remembered` allows it, else the full way: its client connecting, or
// a.status why not (after logging; a client that could not be made leaves
// the status good and no client).
void start_attempt(const server &s, const client_material &m, const server_prefix &prefix,
                   bool remembered, attempt &a)
{
    UA_ClientConfig config;
    a.status = set_up_config(config, s, m);
    if (a.status != UA_STATUSCODE_GOOD) {
        LOGX(3, "%sclient encryption setting failed (%s)", prefix.text, UA_StatusCode_name(a.status));
        m.cause->note(utl_encryption_failure_reason(a.status));
        return;
    }
    a.with_remembered_endpoint = remembered && utl_endpoint_recall(s, config);
    a.client_policies = policies_of(config);
    a.client = UA_Client_newWithConfig(&config);
    if (!a.client) {
        LOGX(2, "%sUA_Client_new() failure", prefix.text);
        UA_ClientConfig_clear(&config);
        return;
    }
    if (s.identity.type != IDENTITY_ANONYMOUS)
        a.status = set_user_name_token(a.client, s);
    if (a.status != UA_STATUSCODE_GOOD)
        return;
    UA_ClientConfig *client_config = UA_Client_getConfig(a.client);
    client_config->clientContext = &a.watch;
    client_config->stateCallback = watch_login;
    a.status = UA_Client_connectAsync(a.client, s.url.c_str());
}

// Ends an attempt whose connect was stepped (its outcome in a.status): the
// connected client, or null after logging, the cause noted. The attempt on a
// remembered endpoint leaves the cause to the attempts after it.
UA_Client *finish_attempt(const server &s, const client_material &m, const server_prefix &prefix,
                          attempt &a)
{
    UA_Client *client = a.client;
    a.client = nullptr;
    if (!client)
        return nullptr;
    UA_ClientConfig *config = UA_Client_getConfig(client);
    config->stateCallback = nullptr;
    config->clientContext = nullptr;
    a.login_sent = a.watch.sent;
    if (a.status != UA_STATUSCODE_GOOD) {
        LOGX(3, "%sUA_Client_connect() fail (%s)", prefix.text, UA_StatusCode_name(a.status));
        m.cause->note(m.stack->take());
        if (!a.with_remembered_endpoint)
            note_failure(s, m, a.status, std::move(a.client_policies), a.login_sent);
        utl_delete_client_until(client, m.deadline);
        return nullptr;
    }
    // The call's one connection: a channel that closes after the session is
    // open (an answer it could not take) is not opened again by the stack.
    config->noReconnect = true;
    return client;
}

// An attempt from its start to its end, its connect stepped alone until the
// session is active or the deadline.
UA_Client *open_session(const server &s, const client_material &m, const server_prefix &prefix,
                        bool remembered, attempt &a)
{
    start_attempt(s, m, prefix, remembered, a);
    if (a.connecting())
        a.status = utl_step_until(a.client, client_goal::session_active, m.deadline);
    return finish_attempt(s, m, prefix, a);
}

// A server that is not there is not there the full way either.
bool server_unreachable(UA_StatusCode status)
{
    return status == UA_STATUSCODE_BADTIMEOUT || status == UA_STATUSCODE_BADCONNECTIONREJECTED;
}

// Begins a new connected client's first attempt; false, after logging,
// when none is made (status says why). An empty URL is tried like any
// other: the stack says what is wrong with it.
bool begin_connect(const server &s, const client_material &material, attempt &first,
                   UA_StatusCode &status)
{
    LOG_TRACE();
    status = UA_STATUSCODE_BADSECURITYCHECKSFAILED;
    if (material.refused) {
        LOGX(3, "%sthe router's client identity is refused: no session", server_prefix(s).text);
        return false;
    }
    start_attempt(s, material, server_prefix(s), true, first);
    return true;
}

// The new connected client once the first attempt's connect was stepped,
// or null after logging, its cause in material's and the last attempt's
// status in status.
UA_Client *end_connect(const server &s, const client_material &material, attempt &first,
                       UA_StatusCode &status)
{
    const server_prefix prefix(s);
    UA_Client *client = finish_attempt(s, material, prefix, first);
    status = first.status;
    // Only a failure before the login (channel, endpoint) is asked again.
    if (!client && first.with_remembered_endpoint && first.login_sent) {
        connect_facts facts = material.facts;
        facts.login_answered = true;
        material.cause->note(utl_connect_failure_reason(s, first.status, facts));
        return nullptr;
    }
    if (!client && first.with_remembered_endpoint) {
        // Its certificate or policies may have changed since: ask it again.
        utl_endpoint_forget(s);
        if (server_unreachable(first.status)) {
            material.cause->note(utl_connect_failure_reason(s, first.status, material.facts));
            return nullptr;
        }
        LOGX(4, "%sthe remembered endpoint was not taken: asking the server for its endpoints",
             prefix.text);
        attempt again;
        client = open_session(s, material, prefix, false, again);
        status = again.status;
    }
    if (!client)
        return nullptr;
    // One pass of the client's processing, without waiting for network events.
    const UA_StatusCode run = utl_iterate(client, 0);
    if (run != UA_STATUSCODE_GOOD)
        LOGX(3, "%sUA_Client_run_iterate() fail (%s)", prefix.text, UA_StatusCode_name(run));
    return client;
}

}  // namespace

// An open under way: its material and cause, the first attempt while its
// client connects, and that connect's wait.
struct session::opening {
    first_cause cause;
    client_material material;
    attempt first;
    UA_StatusCode status = UA_STATUSCODE_GOOD;  // of the connect's steps
    stepped_client wait;
    bool begun = false;  // an attempt was made
};

int64_t ms_until(steady_time deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
        .count();
}

session::session(const server &s, std::optional<steady_time> deadline)
    : server_(s), deadline_(deadline), logger_(stack_logger_for(stack_causes_))
{}

session::~session()
{
    close();
}

void session::close()
{
    cancel_open();
    close_until(deadline() + SESSION_CLOSE_ALLOWANCE);
}

steady_time server_deadline(steady_time start, const server &s)
{
    return start + std::chrono::milliseconds(std::max<int32_t>(s.timeout, 0));
}

steady_time session::deadline() const
{
    return deadline_ ? *deadline_ : server_deadline(std::chrono::steady_clock::now(), server_);
}

void session::close_until(steady_time end)
{
    utl_delete_client_until(client_, end);
    client_ = nullptr;
}

outcome session::open()
{
    begin_open();
    return end_open_alone();
}

outcome session::end_open_alone()
{
    if (stepped_client *wait = opening_wait())
        utl_step_clients({wait});
    return end_open();
}

void session::begin_open()
{
    const steady_time until = deadline();
    // A client left over from before goes within this connect's deadline.
    cancel_open();
    close_until(until);
    opening_ = std::make_unique<opening>();
    opening &o = *opening_;
    o.cause.note(stack_causes_.take());
    o.material = material_for(server_, until, o.cause, stack_causes_, logger_);
    o.begun = begin_connect(server_, o.material, o.first, o.status);
    if (o.first.connecting())
        o.wait = utl_goal_wait(o.first.client, client_goal::session_active, until, o.status);
    else
        o.wait.done = true;
}

stepped_client *session::opening_wait()
{
    return opening_ && !opening_->wait.done ? &opening_->wait : nullptr;
}

outcome session::end_open()
{
    if (!opening_)
        return outcome::failure({}, UA_STATUSCODE_BADINTERNALERROR);
    const std::unique_ptr<opening> o = std::move(opening_);
    UA_StatusCode status = o->status;
    if (o->begun) {
        if (o->first.connecting())
            o->first.status = o->wait.timed_out ? UA_STATUSCODE_BADTIMEOUT : o->status;
        client_ = end_connect(server_, o->material, o->first, status);
    }
    if (client_)
        return {};
    return outcome::failure(o->cause.take(),
                            status == UA_STATUSCODE_GOOD ? UA_STATUSCODE_BADINTERNALERROR : status);
}

void session::cancel_open()
{
    if (!opening_)
        return;
    const std::unique_ptr<opening> o = std::move(opening_);
    UA_Client *client = o->first.client;
    if (!client)
        return;
    UA_ClientConfig *config = UA_Client_getConfig(client);
    config->stateCallback = nullptr;
    config->clientContext = nullptr;
    utl_delete_client_until(client, std::chrono::steady_clock::now());
}

std::string session::take_stack_cause()
{
    // A refusal of the call's memory budget in this session's steps is noted
    // here first: the stack's own words follow from it.
    return stack_causes_.take();
}

outcome session::check()
{
    LOG_TRACE();
    if (!server_.enabled)
        return is_open() ? outcome() : outcome::failure({}, UA_STATUSCODE_BADNOTCONNECTED);
    if (usable())
        return {};
    reopen_begin();
    return end_open_alone();
}

void session::reopen_begin()
{
    LOGX(3, "reloading connection");
    begin_open();
}

bool session::usable()
{
    if (!client_)
        return false;
    auto channel = static_cast<UA_SecureChannelState>(-1);
    auto state = static_cast<UA_SessionState>(-1);
    auto connect_status = static_cast<UA_StatusCode>(-1);
    UA_Client_getState(client_, &channel, &state, &connect_status);
    LOGX(5, "channel_status=%d connection_status=%d session_status=%d", static_cast<int>(channel),
         static_cast<int>(connect_status), static_cast<int>(state));
    const bool healthy = channel == UA_SECURECHANNELSTATE_OPEN &&
                         connect_status == UA_STATUSCODE_GOOD && state == UA_SESSIONSTATE_ACTIVATED;
    UA_StatusCode run = utl_iterate(client_, 0);
    LOGX(5, "UA_Client_run_iterate(): %s", UA_StatusCode_name(run));
    return healthy && run == UA_STATUSCODE_GOOD;
}

void session::close_learning()
{
    if (!client_)
        return;
    endpoint_learning learning;
    if (begin_learning(learning) && learning.wait())
        utl_step_clients({learning.wait()});
    learning.end();
    const client_to_close c = hand_over_close();
    utl_delete_client_until(c.client, c.deadline);
}

bool session::begin_learning(endpoint_learning &learning)
{
    if (!client_)
        return false;
    const steady_time until = deadline();
    close_end_ = until + SESSION_CLOSE_ALLOWANCE;
    if (ms_until(until) > 0)
        return learning.begin(server_, client_, until);
    LOGX(5, "%sno time left to learn the endpoint", server_prefix(server_).text);
    return false;
}

client_to_close session::hand_over_close()
{
    client_to_close c{client_, close_end_.value_or(deadline() + SESSION_CLOSE_ALLOWANCE)};
    client_ = nullptr;
    close_end_.reset();
    return c;
}

bool session::may_send(UA_RequestHeader &header, request_deadline deadline, steady_time &until,
                       UA_StatusCode &status) const
{
    if (!client_) {
        status = UA_STATUSCODE_BADNOTCONNECTED;
        return false;
    }
    until = deadline ? *deadline : this->deadline();
    // The stack waits for the answer as long as the hint says.
    const int64_t left = ms_until(until);
    if (left <= 0) {
        status = UA_STATUSCODE_BADTIMEOUT;
        return false;
    }
    header.timeoutHint = static_cast<UA_UInt32>(std::min<int64_t>(left, UINT32_MAX));
    return true;
}

template <typename Response>
Response session::ask(void *request, UA_RequestHeader &header, const UA_DataType &request_type,
                      const UA_DataType &response_type, request_deadline deadline)
{
    Response response;
    UA_init(&response, &response_type);
    steady_time until;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    if (may_send(header, deadline, until, status))
        status = utl_ask_until(client_, request, request_type, &response, response_type, until);
    if (status != UA_STATUSCODE_GOOD)
        response.responseHeader.serviceResult = status;
    return response;
}

stepped_client session::send_read(UA_ReadRequest &request, UA_ReadResponse &response,
                                  request_in_flight &job)
{
    UA_ReadResponse_init(&response);
    steady_time until{};
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    if (may_send(request.requestHeader, {}, until, status))
        status = job.send(client_, &request, UA_TYPES[UA_TYPES_READREQUEST], &response,
                          UA_TYPES[UA_TYPES_READRESPONSE]);
    stepped_client wait = job.wait(until);
    if (status != UA_STATUSCODE_GOOD) {
        response.responseHeader.serviceResult = status;
        wait.done = true;
    }
    return wait;
}

void session::browse_and_read(UA_BrowseRequest &browse_request, UA_BrowseResponse &browse_response,
                              UA_ReadRequest &read_request, UA_ReadResponse &read_response,
                              request_deadline deadline)
{
    UA_BrowseResponse_init(&browse_response);
    UA_ReadResponse_init(&read_response);
    steady_time until;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    if (!may_send(browse_request.requestHeader, deadline, until, status)) {
        browse_response.responseHeader.serviceResult = status;
        read_response.responseHeader.serviceResult = status;
        return;
    }
    read_request.requestHeader.timeoutHint = browse_request.requestHeader.timeoutHint;
    request_job jobs[] = {
        {&browse_request, &UA_TYPES[UA_TYPES_BROWSEREQUEST], &browse_response,
         &UA_TYPES[UA_TYPES_BROWSERESPONSE]},
        {&read_request, &UA_TYPES[UA_TYPES_READREQUEST], &read_response,
         &UA_TYPES[UA_TYPES_READRESPONSE]},
    };
    utl_ask_together_until(client_, jobs, std::size(jobs), until);
    if (jobs[0].status != UA_STATUSCODE_GOOD)
        browse_response.responseHeader.serviceResult = jobs[0].status;
    if (jobs[1].status != UA_STATUSCODE_GOOD)
        read_response.responseHeader.serviceResult = jobs[1].status;
}

UA_ReadResponse session::read(UA_ReadRequest &request, request_deadline deadline)
{
    return ask<UA_ReadResponse>(&request, request.requestHeader, UA_TYPES[UA_TYPES_READREQUEST],
                                UA_TYPES[UA_TYPES_READRESPONSE], deadline);
}

UA_BrowseResponse session::browse(UA_BrowseRequest &request, request_deadline deadline)
{
    return ask<UA_BrowseResponse>(&request, request.requestHeader, UA_TYPES[UA_TYPES_BROWSEREQUEST],
                                  UA_TYPES[UA_TYPES_BROWSERESPONSE], deadline);
}

UA_BrowseNextResponse session::browse_next(UA_BrowseNextRequest &request, request_deadline deadline)
{
    return ask<UA_BrowseNextResponse>(&request, request.requestHeader,
                                      UA_TYPES[UA_TYPES_BROWSENEXTREQUEST],
                                      UA_TYPES[UA_TYPES_BROWSENEXTRESPONSE], deadline);
}
