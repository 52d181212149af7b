// The project's OPC UA server, seen through a plain open62541 client: its
// logins and security modes, its address space and the fixture's controls.
#include "base/c_owner.h"
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/plugin/log_stdout.h>

#include "address_space.h"
#include "options.h"
#include "support/certs.h"
#include "support/demo_server_fixture.h"
#include "support/silent_server.h"

namespace {

using client_ptr = c_owner<UA_Client, UA_Client_delete>;

// Binary mode keeps the DER bytes as they are. A file that cannot be opened gives an empty vector,
// not an error.
std::vector<UA_Byte> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Borrows the vector's memory without copying. The result must not be cleared and is valid until
// the vector is resized or destroyed; the non-const reference also keeps temporaries out.
UA_ByteString view(std::vector<UA_Byte> &bytes) { return {bytes.size(), bytes.data()}; }

// How a test client connects, the way the plug-in does it.
struct client_spec {
    // The tests below fill these fields by position as well as by name, so their order matters.
    UA_MessageSecurityMode mode = UA_MESSAGESECURITYMODE_NONE;
    bool certificates = false;  // client certificate, server certificate trusted
    // Left empty, no identity is set and the client logs in anonymously.
    std::optional<std::pair<std::string, std::string>> user{};
    UA_UInt32 timeout_ms = 2000;
};

// Fills the configuration for the client. Without certificates the library's defaults do; with
// them, the client gets its own certificate and key and a trust list holding just the server's
// certificate. On a bad status the caller still has to clear the configuration.
UA_StatusCode set_up_security(UA_ClientConfig *config, const client_spec &spec) {
    if (!spec.certificates)
        return UA_ClientConfig_setDefault(config);
    const test_certs::cert_set &certs = test_certs::certificates();
    auto cert = file_bytes(certs.client.certificate);
    auto key = file_bytes(certs.client.key);
    auto trusted = file_bytes(certs.server.certificate);
    // These views borrow from the local vectors, which have to stay alive until the call below
    // returns.
    UA_ByteString trust = view(trusted);
    UA_StatusCode rc =
        UA_ClientConfig_setDefaultEncryption(config, view(cert), view(key), &trust, 1, nullptr, 0);
    // OPC UA ties the announced application URI to the one in the certificate, so the default has
    // to be replaced by the URI the client certificate was made for. Clearing first frees the
    // default text.
    UA_String_clear(&config->clientDescription.applicationUri);
    config->clientDescription.applicationUri = UA_STRING_ALLOC(test_certs::client_uri);
    return rc;
}

// Puts a user name and password into the client's configuration. It has to run between creating
// the client and connecting, since the identity is sent when the session is activated.
void set_user(UA_Client *client, const std::string &name, const std::string &password) {
    auto *token = UA_UserNameIdentityToken_new();
    token->userName = UA_STRING_ALLOC(name.c_str());
    token->password = UA_STRING_ALLOC(password.c_str());
    UA_ClientConfig *config = UA_Client_getConfig(client);
    UA_ExtensionObject_clear(&config->userIdentityToken);
    // The extension object takes over the token, so it is not freed here. The clear above releases
    // any identity that was set before.
    UA_ExtensionObject_setValue(&config->userIdentityToken, token,
                                &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]);
}

// A connected client, or null with `status` telling why.
client_ptr connect(const std::string &url, const client_spec &spec, UA_StatusCode &status) {
    UA_ClientConfig config{};
    config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_FATAL);
    config.timeout = spec.timeout_ms;
    config.securityMode = spec.mode;
    status = set_up_security(&config, spec);
    if (status != UA_STATUSCODE_GOOD) {
        // No client has taken over the configuration yet, so it has to be released by hand on this
        // path.
        UA_ClientConfig_clear(&config);
        return nullptr;
    }
    // The client takes over the configuration's contents, logger included. From here on deleting
    // the client frees them, and clearing config as well would free them twice.
    client_ptr client(UA_Client_newWithConfig(&config));
    if (spec.user)
        set_user(client.get(), spec.user->first, spec.user->second);
    status = UA_Client_connect(client.get(), url.c_str());
    // A conditional expression does not move a local by itself, hence the std::move. After a
    // failed connect the client is deleted on return and just the status is left.
    return status == UA_STATUSCODE_GOOD ? std::move(client) : nullptr;
}

// For tests that want the outcome alone. The returned client is a temporary, deleted at the end of
// its statement, so a session that did open is closed before the status is returned. connect()
// sets the status on each of its paths.
UA_StatusCode connect_status(const std::string &url, const client_spec &spec) {
    UA_StatusCode status;
    connect(url, spec, status);
    return status;
}

// Encodes a value as indented JSON, the form the address table keeps its expected texts in. A
// failure gives a marker text, so it shows up as a mismatch in the comparison.
std::string encode(const UA_Variant &value) {
    UA_EncodeJsonOptions options{};
    options.prettyPrint = true;
    // An empty buffer makes the encoder allocate one of the right size. It is copied into the
    // string and then freed.
    UA_ByteString out = UA_BYTESTRING_NULL;
    if (UA_encodeJson(&value, &UA_TYPES[UA_TYPES_VARIANT], &out, &options) != UA_STATUSCODE_GOOD)
        return "<encoding failed>";
    std::string text(reinterpret_cast<const char *>(out.data), out.length);
    UA_ByteString_clear(&out);
    return text;
}

// Builds the row's node id, reads through it and clears it whatever the outcome. The caller
// initializes the value beforehand and clears it afterwards.
UA_StatusCode read_value(UA_Client *client, const demo::node_row &row, UA_Variant &value) {
    UA_NodeId id = demo::node_id_of(row);
    UA_StatusCode rc = UA_Client_readValueAttribute(client, id, &value);
    UA_NodeId_clear(&id);
    return rc;
}

}  // namespace

// One server with a certificate and one user is shared by the suite's tests, which saves starting
// it for each. Each test connects a client of its own, so closing the sessions in one does not
// reach into the next.
class DemoServer : public testing::Test {
protected:
    // Runs once before the suite's first test. No trust list is given, and anonymous login keeps
    // its default, which the tests below rely on when they connect without a user.
    static void SetUpTestSuite() {
        const test_certs::cert_set &certs = test_certs::certificates();
        demo::server_options o = demo_server_fixture::quiet();
        o.certificate = certs.server.certificate;
        o.key = certs.server.key;
        o.users = {{"operator", "s3cret:pass"}};
        fixture_ = new demo_server_fixture(o);
    }
    static void TearDownTestSuite() {
        delete fixture_;
        fixture_ = nullptr;
    }
    static demo_server_fixture *fixture_;
};
demo_server_fixture *DemoServer::fixture_ = nullptr;

// Tries each mode with no user, the right password and a wrong one: twelve connects, and a
// thirteenth with an unknown name. Security mode and login must not influence each other.
TEST_F(DemoServer, OpensSessionsInEverySecurityModeWithEveryIdentity) {
    const std::pair<std::string, std::string> op{"operator", "s3cret:pass"};
    struct mode_case {
        const char *what;
        UA_MessageSecurityMode mode;
        bool certificates;
    } modes[] = {
        {"None", UA_MESSAGESECURITYMODE_NONE, false},
        {"None with certificates", UA_MESSAGESECURITYMODE_NONE, true},
        {"Sign", UA_MESSAGESECURITYMODE_SIGN, true},
        {"SignAndEncrypt", UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, true},
    };
    for (const mode_case &m : modes) {
        SCOPED_TRACE(m.what);
        EXPECT_EQ(connect_status(fixture_->url(), {m.mode, m.certificates}), UA_STATUSCODE_GOOD);
        EXPECT_EQ(connect_status(fixture_->url(), {m.mode, m.certificates, op}), UA_STATUSCODE_GOOD);
        EXPECT_EQ(connect_status(fixture_->url(), {m.mode, m.certificates, {{"operator", "wrong"}}}),
                  UA_STATUSCODE_BADUSERACCESSDENIED);
    }
    // The password is the operator's, but the name is not listed. The status is the same as for a
    // wrong password, so it does not tell which of the two was at fault.
    EXPECT_EQ(connect_status(fixture_->url(), {.user = {{"nobody", "s3cret:pass"}}}),
              UA_STATUSCODE_BADUSERACCESSDENIED);
}

TEST_F(DemoServer, ValuesEncodeAsTheTableSays) {
    UA_StatusCode status;
    client_ptr client = connect(fixture_->url(), {}, status);
    // The client is null when the connect failed, so the test has to stop here rather than go on
    // to use it.
    ASSERT_EQ(status, UA_STATUSCODE_GOOD);
    for (const demo::node_row &row : demo::address_space) {
        // Rows without an expected text are left to the test of reads and refusals below.
        if (row.json.empty())
            continue;
        SCOPED_TRACE(std::string(row.name));
        UA_Variant value;
        UA_Variant_init(&value);
        ASSERT_EQ(read_value(client.get(), row, value), UA_STATUSCODE_GOOD);
        EXPECT_EQ(encode(value), row.json);
        UA_Variant_clear(&value);
    }
}

namespace {

// Reads one attribute into a variable of type T. The library writes through an untyped pointer, so
// the type index has to describe T exactly; the compiler cannot check it. An attribute that owns
// memory, such as a node id, is the caller's to clear.
template <typename T>
UA_StatusCode read_attribute(UA_Client *client, const demo::node_row &row, UA_AttributeId attr,
                             T &out, std::size_t type_index) {
    UA_NodeId id = demo::node_id_of(row);
    UA_StatusCode rc = __UA_Client_readAttribute(client, &id, attr, &out, &UA_TYPES[type_index]);
    UA_NodeId_clear(&id);
    return rc;
}

// What a reader that takes Variables of the listed kinds sees at the node.
std::string_view refusal_seen(UA_Client *client, const demo::node_row &row) {
    // Starts as the unspecified class. If the read fails, it is neither Variable nor Object, so
    // the result below is "read failed"; so it is for the other node classes.
    UA_NodeClass cls{};
    // A good status is zero, so a bad one counts as true here and in the checks below.
    if (read_attribute(client, row, UA_ATTRIBUTEID_NODECLASS, cls, UA_TYPES_NODECLASS) ||
        cls != UA_NODECLASS_VARIABLE)
        return cls == UA_NODECLASS_OBJECT ? demo::refused_class : "read failed";
    UA_NodeId type_id = UA_NODEID_NULL;
    if (read_attribute(client, row, UA_ATTRIBUTEID_DATATYPE, type_id, UA_TYPES_NODEID))
        return "read failed";
    // The lookup gives null for a type this client does not know. The id is cleared at once, ahead
    // of the returns that follow.
    const UA_DataType *type = UA_Client_findDataType(client, &type_id);
    UA_NodeId_clear(&type_id);
    if (!type)
        return demo::refused_type;
    // Known types can still be of a kind the reader does not take. This is decided from the type
    // alone, before the value is read, so such a node reports its kind even if its value is empty.
    switch (type->typeKind) {
    case UA_DATATYPEKIND_NODEID:
    case UA_DATATYPEKIND_EXTENSIONOBJECT:
    case UA_DATATYPEKIND_STRUCTURE:
    case UA_DATATYPEKIND_VARIANT:
        return demo::refused_kind;
    default:
        break;
    }
    UA_Variant value;
    UA_Variant_init(&value);
    UA_StatusCode rc = read_value(client, row, value);
    // Noted before the clear, which resets the type pointer and would make each value look empty.
    bool empty = value.type == nullptr;
    UA_Variant_clear(&value);
    if (rc)
        return "read failed";
    return empty ? demo::refused_empty : "";
}

}  // namespace

// Goes through the whole table, including the rows without an expected JSON text.
TEST_F(DemoServer, EveryNodeIsReadOrRefusedAsTheTableSays) {
    UA_StatusCode status;
    client_ptr client = connect(fixture_->url(), {}, status);
    ASSERT_EQ(status, UA_STATUSCODE_GOOD);
    for (const demo::node_row &row : demo::address_space) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(refusal_seen(client.get(), row), row.refusal);
    }
}

TEST_F(DemoServer, LargeAndBenchmarkVariablesHoldTheirValues) {
    UA_StatusCode status;
    client_ptr client = connect(fixture_->url(), {}, status);
    ASSERT_EQ(status, UA_STATUSCODE_GOOD);
    UA_Variant value;
    UA_Variant_init(&value);
    ASSERT_EQ(read_value(client.get(), *demo::find_node("LargeString"), value), UA_STATUSCODE_GOOD);
    ASSERT_TRUE(UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_STRING]));
    const auto *text = static_cast<const UA_String *>(value.data);
    // An OPC UA string has a length and no terminator, so the copy is made from both. EXPECT_TRUE
    // keeps a mismatch from printing the two long texts.
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(text->data), text->length) ==
                demo::large_string_value());
    // The variant is used again below; without the clear, the next read would leak the large
    // string.
    UA_Variant_clear(&value);
    // The first index, one in between and the last. Each variable holds its own index, so number
    // 57 must read 57 and a shifted table would show.
    for (int i : {0, 57, demo::bench_count - 1}) {
        // The node id borrows these characters, so the string has to be named and live past the
        // read.
        std::string id = demo::bench_id(i);
        ASSERT_EQ(UA_Client_readValueAttribute(client.get(), UA_NODEID_STRING(1, id.data()), &value),
                  UA_STATUSCODE_GOOD);
        ASSERT_TRUE(UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_INT32]));
        EXPECT_EQ(*static_cast<const UA_Int32 *>(value.data), i);
        UA_Variant_clear(&value);
    }
}

TEST_F(DemoServer, ClosedSessionsAnswerTheNextReadWithASessionError) {
    UA_StatusCode status;
    client_ptr client = connect(fixture_->url(), {}, status);
    ASSERT_EQ(status, UA_STATUSCODE_GOOD);
    UA_Variant value;
    UA_Variant_init(&value);
    const demo::node_row &row = *demo::find_node("Int32");
    // A good read first shows that the session worked, so the later error comes from the close.
    ASSERT_EQ(read_value(client.get(), row, value), UA_STATUSCODE_GOOD);
    UA_Variant_clear(&value);
    EXPECT_GE(fixture_->close_all_sessions(), 1u);
    // The server closed the session on its side, and the client meets this with its next request.
    // Either of the two session errors is accepted.
    status = read_value(client.get(), row, value);
    EXPECT_TRUE(status == UA_STATUSCODE_BADSESSIONIDINVALID || status == UA_STATUSCODE_BADSESSIONCLOSED)
        << UA_StatusCode_name(status);
    UA_Variant_clear(&value);
}

TEST(DemoServerLogins, WithoutAnonymousOnlyUsersGetIn) {
    demo::server_options o = demo_server_fixture::quiet();
    o.anonymous = false;
    o.users = {{"alice", "a"}, {"bob", "b"}};
    demo_server_fixture fixture(o);
    // Any failure will do here; the exact status is left open. The wrong login below does pin its
    // status.
    EXPECT_NE(connect_status(fixture.url(), {}), UA_STATUSCODE_GOOD);
    EXPECT_EQ(connect_status(fixture.url(), {.user = {{"bob", "b"}}}), UA_STATUSCODE_GOOD);
    // The password is alice's, so this shows that a password is checked against its own user and
    // not against the whole list.
    EXPECT_EQ(connect_status(fixture.url(), {.user = {{"bob", "a"}}}), UA_STATUSCODE_BADUSERACCESSDENIED);
}

TEST(DemoServerTrust, ATrustListAdmitsOnlyTheClientsInIt) {
    const test_certs::cert_set &certs = test_certs::certificates();
    // A certificate made just for this test. The client does not present it in either case; it
    // merely fills the list in the second.
    test_certs::cert_pair stranger = test_certs::make_certificate("stranger", "urn:opcua-client-test:stranger");
    struct trust_case {
        const char *what;
        std::string trusted;
        bool admitted;
    } cases[] = {{"client listed", certs.client.certificate, true},
                 {"another listed", stranger.certificate, false}};
    for (const trust_case &c : cases) {
        SCOPED_TRACE(c.what);
        demo::server_options o = demo_server_fixture::quiet();
        o.certificate = certs.server.certificate;
        o.key = certs.server.key;
        o.trust = {c.trusted};
        demo_server_fixture fixture(o);
        // The client uses the same certificate both times, so the server's list alone decides the
        // outcome.
        UA_StatusCode rc = connect_status(fixture.url(), {UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, true});
        EXPECT_EQ(rc == UA_STATUSCODE_GOOD, c.admitted) << UA_StatusCode_name(rc);
    }
}

TEST(DemoServerFixture, StopsRestartsOnTheSamePortAndPauses) {
    demo_server_fixture fixture;
    const std::string url = fixture.url();
    // A shorter timeout than the usual 2000 ms, because two of the connects below are meant to
    // fail and would otherwise hold up the test.
    const client_spec quick{.timeout_ms = 500};
    UA_StatusCode status;
    // Connected across the stop, so the server closes first and its port lingers.
    client_ptr held = connect(url, quick, status);
    ASSERT_EQ(status, UA_STATUSCODE_GOOD);
    fixture.stop();
    EXPECT_NE(connect_status(url, quick), UA_STATUSCODE_GOOD);
    fixture.restart();
    // Clients keep the old address across a restart, so the port has to stay the same although it
    // is opened anew.
    EXPECT_EQ(fixture.url(), url);
    EXPECT_EQ(connect_status(url, quick), UA_STATUSCODE_GOOD);
    fixture.pause();
    EXPECT_NE(connect_status(url, quick), UA_STATUSCODE_GOOD);
    fixture.resume();
    EXPECT_EQ(connect_status(url, quick), UA_STATUSCODE_GOOD);
}

TEST(DemoServerFixture, AServerDoesNotShareItsPort) {
    demo_server_fixture fixture;
    demo::server_options o = demo_server_fixture::quiet();
    o.port = fixture.port();
    // Construction stands outside the check below, so the exception is expected from start(),
    // where the port is taken.
    demo::server second(o);
    EXPECT_THROW(second.start(), std::runtime_error);
    // The failed start must leave the first server reachable.
    EXPECT_EQ(connect_status(fixture.url(), {}), UA_STATUSCODE_GOOD);
}

TEST(SilentServer, ConnectionsNeverGetAnAnswer) {
    for (auto b : {silent_server::behaviour::silent, silent_server::behaviour::reset}) {
        silent_server peer(b);
        EXPECT_NE(connect_status(peer.url(), {.timeout_ms = 300}), UA_STATUSCODE_GOOD);
        // The count shows that the connect failed after the peer had accepted it; a refused port
        // would fail the line above in the same way.
        EXPECT_GE(peer.accepted(), 1u);
    }
}

// Covers which command lines are accepted, then how the accepted ones are split up and what the
// defaults are.
TEST(DemoServerOptions, CommandLine) {
    struct option_case {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{}, true},
        {{"--port", "0", "--host", "127.0.0.1"}, true},
        {{"--certificate", "c.der", "--key", "k.der", "--trust", "a.der", "--trust", "b.der"}, true},
        {{"--user", "u:p:q", "--no-anonymous"}, true},
        {{"--reuse-address", "--verbose"}, true},
        {{"--port", "65536"}, false},
        {{"--port", "12x"}, false},
        {{"--port"}, false},
        {{"--certificate", "c.der"}, false},
        {{"--user", ":p"}, false},
        {{"--user", "nopassword"}, false},
        {{"--no-anonymous"}, false},
        {{"--bogus"}, false},
    };
    for (const option_case &c : cases) {
        std::string error;
        auto o = demo::parse_options(c.args, error);
        // The error text is not checked; it is printed to explain a failure.
        EXPECT_EQ(o.has_value(), c.ok) << testing::PrintToString(c.args) << ": " << error;
    }
    std::string error;
    // The user splits at the first colon, so "u:p:q" gives the name "u" and the password "p:q".
    // Repeated --trust options add up in the order given.
    auto o = demo::parse_options({"--port", "0", "--user", "u:p:q", "--trust", "a", "--trust", "b"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->port, 0);
    // Not on the command line, so this is the default host.
    EXPECT_EQ(o->host, "127.0.0.1");
    ASSERT_EQ(o->users.size(), 1u);
    EXPECT_EQ(o->users[0].name, "u");
    EXPECT_EQ(o->users[0].password, "p:q");
    EXPECT_EQ(o->trust, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(o->anonymous);
    EXPECT_EQ(demo::parse_options({}, error)->port, 4840);
}
