/*
 * Builds an open62541 server from a server_options and runs it through start, iterate and
 * shutdown. The constructor fills a local UA_ServerConfig in configure, moves it into the
 * UA_Server, then adds the address space and, if asked, the login refusal. Helpers pass borrowed
 * UA_String and UA_ByteString views, so the owning strings and files must live through the call.
 * The logger and its level are members because the stack keeps pointers to them while the server
 * lives.
 */
#include "demo_server.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/pki_default.h>
#include <open62541/server_config_default.h>

#include "address_space.h"
#include "byte_file.h"
#include "listen_port.h"
#include "login_refusal.h"
#include "trust_folder.h"

namespace demo {
namespace {

// Messages below the level that context points to are dropped: with UA_LOGLEVEL_WARNING an info
// message goes no further. The level is read through the pointer on each call, so it must stay
// valid while the server lives.
void log_to_stderr(void *context, UA_LogLevel level, UA_LogCategory, const char *msg, va_list args) {
    if (static_cast<int>(level) < *static_cast<const int *>(context))
        return;
    std::va_list copy;
    va_copy(copy, args);
    std::fputs("demo-server: ", stderr);
    std::vfprintf(stderr, msg, copy);
    std::fputc('\n', stderr);
    va_end(copy);
}

// Only GOOD passes, so an uncertain status throws as well. The text reads like "starting the
// server: BadInternalError".
void check(UA_StatusCode rc, const char *what) {
    if (rc != UA_STATUSCODE_GOOD)
        throw std::runtime_error(std::string(what) + ": " + UA_StatusCode_name(rc));
}

// The result points into text, so it must not be cleared; the const_cast only fits the struct's
// type and callers use the view for reading.
UA_String ua_text(std::string_view text) {
    return UA_String{text.size(), reinterpret_cast<UA_Byte *>(const_cast<char *>(text.data()))};
}

// Frees the old text first, since overwriting the pointer would leak it; the deep copy then
// belongs to the field.
void set_text(UA_String &field, std::string_view text) {
    UA_String_clear(&field);
    UA_String view = ua_text(text);
    check(UA_String_copy(&view, &field), "copying a text");
}

void set_listen_url(UA_ServerConfig &config, const std::string &host, std::uint16_t port) {
    // The default URL goes first, and pointer and size are reset because UA_Array_appendCopy grows
    // whatever they describe. One entry remains, made of host and port.
    UA_Array_delete(config.serverUrls, config.serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
    config.serverUrls = nullptr;
    config.serverUrlsSize = 0;
    std::string url = "opc.tcp://" + host + ":" + std::to_string(port);
    UA_String text = ua_text(url);
    check(UA_Array_appendCopy(reinterpret_cast<void **>(&config.serverUrls), &config.serverUrlsSize,
                              &text, &UA_TYPES[UA_TYPES_STRING]),
          "setting the server URL");
}

// A folder wins over a list, and neither means accepting every client. The verifier already in
// config is cleared first, as each branch fills the struct anew.
void set_trust(UA_ServerConfig &config, const std::vector<std::string> &trust,
               const std::string &trust_dir) {
    if (config.secureChannelPKI.clear)
        config.secureChannelPKI.clear(&config.secureChannelPKI);
    if (!trust_dir.empty()) {
        set_trust_folder(config.secureChannelPKI, trust_dir);
        return;
    }
    if (trust.empty()) {
        UA_CertificateVerification_AcceptAll(&config.secureChannelPKI);
        return;
    }
    std::vector<byte_file> files(trust.begin(), trust.end());
    std::vector<UA_ByteString> list;
    for (const byte_file &f : files)
        list.push_back(f.view());
    check(UA_CertificateVerification_Trustlist(&config.secureChannelPKI, list.data(), list.size(),
                                               nullptr, 0, nullptr, 0),
          "setting the trust list");
}

// byte_file throws on an empty path, so a certificate without a key, or the reverse, ends in an
// exception here.
void add_secure_endpoints(UA_ServerConfig &config, const server_options &options) {
    byte_file certificate(options.certificate);
    byte_file key(options.key);
    UA_ByteString cert = certificate.view();
    UA_ByteString pkey = key.view();
    // The policy comes before its endpoints because UA_ServerConfig_addEndpoint looks it up by
    // URI.
    check(UA_ServerConfig_addSecurityPolicyBasic256Sha256(&config, &cert, &pkey),
          "adding Basic256Sha256");
    UA_String uri = UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
    if (options.offer_sign)
        check(UA_ServerConfig_addEndpoint(&config, uri, UA_MESSAGESECURITYMODE_SIGN), "adding Sign");
    if (options.offer_sign_encrypt)
        check(UA_ServerConfig_addEndpoint(&config, uri, UA_MESSAGESECURITYMODE_SIGNANDENCRYPT),
              "adding SignAndEncrypt");
    set_trust(config, options.trust, options.trust_dir);
}

void set_access(UA_ServerConfig &config, const server_options &options) {
    std::vector<UA_UsernamePasswordLogin> logins;
    for (const user_login &u : options.users)
        logins.push_back({ua_text(u.name), ua_text(u.password)});
    // The client of this project sends its password in the clear on a None
    // channel when it has no certificate; tests need that path to work, and
    // the one of a server that refuses it.
    config.allowNonePolicyPassword = options.plain_password;
    // The policy added last: index 0, None, without a certificate; index 1, Basic256Sha256, with
    // one. So this has to run after add_secure_endpoints.
    const UA_SecurityPolicy &strongest = config.securityPolicies[config.securityPoliciesSize - 1];
    check(UA_AccessControl_default(&config, options.anonymous, &strongest.policyUri,
                                   logins.size(), logins.data()),
          "setting the access control");
}

void configure(UA_ServerConfig &config, const server_options &options, activation_record &record) {
    UA_ByteString cert = UA_BYTESTRING_NULL;
    byte_file certificate;
    if (!options.certificate.empty()) {
        certificate = byte_file(options.certificate);
        cert = certificate.view();
    }
    check(UA_ServerConfig_setMinimal(&config, options.port, cert.length ? &cert : nullptr),
          "making the default configuration");
    if (!options.certificate.empty() || !options.key.empty())
        add_secure_endpoints(config, options);
    set_text(config.applicationDescription.applicationUri, server_application_uri);
    set_listen_url(config, options.host, options.port);
    config.tcpReuseAddr = options.reuse_address;
    set_access(config, options);
    record.path = options.session_record;
    install_activation_record(config, record);
}

}  // namespace

server::server(const server_options &options) : host_(options.host), port_(options.port) {
    log_level_ = options.log_level;
    logger_.log = log_to_stderr;
    logger_.context = &log_level_;
    UA_ServerConfig config{};
    config.logging = &logger_;
    // A half-filled configuration is still owned here and must be freed before the exception
    // leaves.
    try {
        configure(config, options, record_);
    } catch (...) {
        UA_ServerConfig_clean(&config);
        throw;
    }
    server_ = UA_Server_newWithConfig(&config);  // takes the configuration over
    if (!server_) {
        UA_ServerConfig_clean(&config);
        throw std::runtime_error("UA_Server_newWithConfig failed");
    }
    UA_StatusCode rc = populate(server_);
    // The destructor does not run when a constructor throws, so the server is deleted by hand; rc
    // is bad, so check throws.
    if (rc != UA_STATUSCODE_GOOD) {
        UA_Server_delete(server_);
        check(rc, "building the address space");
    }
    // Wraps the activateSession found in the finished server's configuration, hence after
    // UA_Server_newWithConfig.
    if (options.login_refusal != UA_STATUSCODE_GOOD)
        refuse_logins(server_, options.login_refusal, options.logins_taken);
}

// The refusal entry is keyed by the server's address and goes before the server does: a later
// server at the same address would otherwise meet it.
server::~server() {
    shutdown();
    forget_login_refusal(server_);
    UA_Server_delete(server_);
}

void server::start() {
    // Taken before start-up, or the new socket could not be told from those already open.
    listen_ports before = listening_ports();
    check(UA_Server_run_startup(server_), "starting the server");
    // Set before the port is looked up, so that the shutdown below really stops the server.
    running_ = true;
    if (port_ == 0)
        port_ = new_listen_port(before, listening_ports());
    if (port_ == 0) {
        shutdown();
        throw std::runtime_error("the server did not bind a port");
    }
}

void server::iterate(bool wait_for_network) {
    UA_Server_run_iterate(server_, wait_for_network);
}

void server::shutdown() {
    if (running_)
        UA_Server_run_shutdown(server_);
    running_ = false;
}

std::string server::url() const {
    return "opc.tcp://" + host_ + ":" + std::to_string(port_);
}

// Works from a copy of the session diagnostics array, so closing sessions does not disturb the
// loop. Returns 0 when the array cannot be read or has another type; a session that fails to close
// is not counted.
std::size_t server::close_all_sessions() {
    UA_Variant sessions;
    UA_Variant_init(&sessions);
    UA_NodeId list = UA_NODEID_NUMERIC(
        0, UA_NS0ID_SERVER_SERVERDIAGNOSTICS_SESSIONSDIAGNOSTICSSUMMARY_SESSIONDIAGNOSTICSARRAY);
    std::size_t closed = 0;
    if (UA_Server_readValue(server_, list, &sessions) == UA_STATUSCODE_GOOD &&
        sessions.type == &UA_TYPES[UA_TYPES_SESSIONDIAGNOSTICSDATATYPE]) {
        const auto *items = static_cast<const UA_SessionDiagnosticsDataType *>(sessions.data);
        for (std::size_t i = 0; i < sessions.arrayLength; ++i)
            if (UA_Server_closeSession(server_, &items[i].sessionId) == UA_STATUSCODE_GOOD)
                ++closed;
    }
    UA_Variant_clear(&sessions);
    return closed;
}

}  // namespace demo
