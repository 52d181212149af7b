/*
 * Runs node reads and browses against live open62541 servers, and the text building on its own,
 * checking return codes, appended text, counters and log messages. A configuration builds one
 * server section with its nodes, values and sessions, and the read under test opens or renews its
 * session from there. The text lands in a growable byte vector that tests fill beforehand to show
 * what a failure leaves untouched. Most connections go to one demo server shared by the tests, so
 * closing its sessions affects whatever is connected at that moment. Tests of request limits start
 * a server of their own.
 */
#include "read/browse.h"
#include "read/read.h"
#include "read/value_text.h"
#include "base/vector_alloc.h"
#include "read/node_check.h"
#include "read/node_attributes.h"
#include "session/session_set.h"

#include "address_space.h"
#include "support/log_capture.h"
#include "support/silent_server.h"
#include "support/shared_demo_server.h"

#include <open62541/client_highlevel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Owns the buffer that the code under test grows through utl_v, and frees it on every way out of a
// test, a failed ASSERT included.
struct vector_holder {
    utl_v v{};
    ~vector_holder() { std::free(v.data); }
    std::string text() const { return std::string(reinterpret_cast<char *>(v.data), v.len); }
};

// Encodes with the pretty-print option, so the result can be compared byte for byte with text that
// holds tabs and newlines. The empty output string makes the library allocate the buffer, which is
// why it is cleared once the text has been copied out.
std::string json_of(const UA_Variant &value)
{
    UA_EncodeJsonOptions options;
    std::memset(&options, 0, sizeof options);
    options.prettyPrint = true;
    UA_ByteString out = UA_BYTESTRING_NULL;
    EXPECT_EQ(UA_encodeJson(&value, &UA_TYPES[UA_TYPES_VARIANT], &out, &options), UA_STATUSCODE_GOOD);
    std::string text(reinterpret_cast<char *>(out.data), out.length);
    UA_ByteString_clear(&out);
    return text;
}

// A server with one node per row of the demo address space, and a value for each.
struct configuration {
    server srv;
    // Each value points at a server_node owned by srv. Members are destroyed in reverse order, so
    // the values go before the nodes they point at.
    std::vector<std::unique_ptr<value>> values;
    session_set sessions;  // declared after the server: it goes before it

    explicit configuration(const std::string &url)
    {
        srv.enabled = true;
        srv.section_name = "demo";
        srv.url = url;
        srv.timeout = 5000;
    }
    // Adds a node to the server and a value that reads it. The assignment of the id is shallow: a
    // string id keeps pointing at the caller's characters. The returned reference stays good after
    // further calls, because the vector holds pointers and its growth does not move the values.
    value &add(UA_NodeId id, const char *replacement = "R")
    {
        auto n = std::make_unique<server_node>();
        n->node = id;
        n->server = &srv;
        auto val = std::make_unique<value>();
        val->enabled = true;
        val->prefix = "<";
        val->postfix = ">";
        val->replacement = replacement;
        // The raw pointer is taken before n is moved from. Moving a unique_ptr leaves the node at
        // its address, so the pointer still holds once srv owns it.
        val->server_node = n.get();
        srv.server_nodes.push_back(std::move(n));
        values.push_back(std::move(val));
        return *values.back();
    }
    value &add(const demo::node_row &row) { return add(demo::node_id_of(row)); }
    // The lookup is dereferenced unchecked, so the name must be a row of the address space.
    value &add(std::string_view name) { return add(*demo::find_node(name)); }
};

// The JSON text of a node's value: the table's, or when the table has none,
// that of the value as the server holds it, read on a client of our own.
std::string expected_json(const demo::node_row &row)
{
    if (!row.json.empty())
        return std::string(row.json);
    configuration c(shared_demo_server().url());
    // A separate session on a separate configuration keeps this read out of the session_set and
    // the counters of the calling test. The client belongs to the session and is not deleted here.
    session own(c.srv);
    EXPECT_TRUE(own.open().ok());
    UA_Client *client = own.stack_client();
    UA_NodeId id = demo::node_id_of(row);
    UA_Variant v;
    UA_Variant_init(&v);
    EXPECT_EQ(UA_Client_readValueAttribute(client, id, &v), UA_STATUSCODE_GOOD);
    std::string text = json_of(v);
    UA_Variant_clear(&v);
    UA_NodeId_clear(&id);
    return text;
}

}  // namespace

TEST(Read, EveryRowOfTheAddressSpace)
{
    // One configuration serves all the rows, so the reads go through the same session_set, while
    // the value and the vector are new for each row. That is why the counters are compared with 1
    // and not with a running total.
    configuration c(shared_demo_server().url());
    for (const demo::node_row &row : demo::address_space) {
        SCOPED_TRACE(std::string(row.name));
        value &val = c.add(row);
        vector_holder h;
        ASSERT_EQ(utl_v_add(&h.v, "before|", 7), 0);
        test_log::capture log(7);
        int result = utl_extract_value(&val, &h.v, c.sessions);
        const std::string &text = log.stop();
        EXPECT_EQ(val.read_count, 1u);
        if (row.refusal.empty()) {
            EXPECT_EQ(result, 0) << text;
            EXPECT_EQ(h.text(), "before|<" + expected_json(row) + ">");
            EXPECT_EQ(val.fail_count, 0u);
        } else {
            EXPECT_EQ(result, 1);
            // The replacement stands bare: prefix and postfix wrap only a value that was read, so
            // a refused row gives "before|R" and not "before|<R>".
            EXPECT_EQ(h.text(), "before|R");
            EXPECT_TRUE(test_log::in_order(text, {std::string(row.refusal)}));
            EXPECT_EQ(val.fail_count, 1u);
        }
    }
}

TEST(Read, ArraysKeepTheirRank)
{
    configuration c(shared_demo_server().url());
    value &val = c.add("DoubleArray");
    vector_holder h;
    test_log::capture log(5);
    EXPECT_EQ(utl_extract_value(&val, &h.v, c.sessions), 0);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"value rank: 1"}));
    // The opening bracket right after the key shows that the array was encoded as a JSON array and
    // not as its first element alone.
    EXPECT_NE(h.text().find("\"Body\": ["), std::string::npos) << h.text();
}

TEST(Read, FailuresAppendOnlyTheReplacement)
{
    struct failure_case {
        const char *what;
        UA_NodeId node;
        const char *message;
        int level;
    };
    const failure_case cases[] = {
        {"object node", UA_NODEID_NUMERIC(1, 1000), "node class 1 != 2", 3},
        {"unknown node", UA_NODEID_STRING(1, const_cast<char *>("Demo.Nothing")),
         "failure to read node class (BadNodeIdUnknown)", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty replacement is still a failure: the text stays "kept", yet the result is 1 and
        // fail_count goes up just as with "R".
        for (const char *replacement : {"R", ""}) {
            configuration conf(shared_demo_server().url());
            UA_NodeId id;
            // The string id in the table points at a literal. The deep copy gives the node of each
            // run memory of its own, apart from the table that the next run reads again.
            UA_NodeId_copy(&c.node, &id);
            value &val = conf.add(id, replacement);
            vector_holder h;
            ASSERT_EQ(utl_v_add(&h.v, "kept", 4), 0);
            test_log::capture log(c.level);
            EXPECT_EQ(utl_extract_value(&val, &h.v, conf.sessions), 1);
            const std::string &text = log.stop();
            EXPECT_TRUE(test_log::in_order(text, {c.message}));
            EXPECT_EQ(h.text(), std::string("kept") + replacement);
            EXPECT_EQ(val.read_count, 1u);
            EXPECT_EQ(val.fail_count, 1u);
        }
    }
}

TEST(Read, ArgumentsAndServerState)
{
    configuration c(shared_demo_server().url());
    value &val = c.add("Int32");
    vector_holder h;

    // Without a vector the node is still read and counted.
    val.enabled = false;  // not consulted here
    EXPECT_EQ(utl_extract_value(&val, nullptr, c.sessions), 0);
    EXPECT_EQ(val.read_count, 1u);

    c.srv.enabled = false;
    // The first read left a session open. It is closed here so that the checks below can tell
    // whether a disabled server gets connected again.
    c.sessions.of(c.srv).close();
    {
        test_log::capture log(7);
        EXPECT_EQ(utl_extract_value(&val, &h.v, c.sessions), 1);
        const std::string &text = log.stop();
        EXPECT_TRUE(test_log::in_order(text, {"disabled server"}));
        EXPECT_TRUE(test_log::absent(text, "reloading connection"));
        EXPECT_FALSE(c.sessions.find(c.srv)->is_open());
        // The earlier read was given no vector, so h was still empty and the replacement is its
        // whole text.
        EXPECT_EQ(h.text(), "R");
    }

    // This value has no server node. The call returns -1, not the 1 of a failed read, but still
    // counts as one read and one failure; with a null value there is nothing to count on, so both
    // counters stay at 1 after the second call.
    value lone;
    test_log::capture log(2);
    EXPECT_EQ(utl_extract_value(&lone, &h.v, c.sessions), -1);
    EXPECT_EQ(utl_extract_value(nullptr, &h.v, c.sessions), -1);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"invalid argument", "invalid argument"}));
    EXPECT_EQ(lone.read_count, 1u);
    EXPECT_EQ(lone.fail_count, 1u);
}

TEST(Read, ClosedSessionIsRenewedOnceAndTheReadRepeated)
{
    configuration c(shared_demo_server().url());
    value &val = c.add("Int32");
    vector_holder h;
    ASSERT_EQ(utl_extract_value(&val, &h.v, c.sessions), 0);
    // At least one session must have been closed, or the second read would succeed without any
    // renewal and the test would show nothing.
    ASSERT_GE(shared_demo_server().close_all_sessions(), 1u);

    test_log::capture log(7);
    EXPECT_EQ(utl_extract_value(&val, &h.v, c.sessions), 0);
    const std::string &text = log.stop();
    EXPECT_EQ(test_log::count(text, "expired session, forcing connection reset"), 1u);
    const std::string one = "<{\n\t\"Body\": -2000000000\n}>";
    // Both reads append to the same vector. Exactly two copies mean that the attempt on the
    // expired session added neither a value nor a replacement before the repeat.
    EXPECT_EQ(h.text(), one + one);
    UA_SessionState session;
    UA_Client_getState(c.sessions.find(c.srv)->stack_client(), nullptr, &session, nullptr);
    EXPECT_EQ(session, UA_SESSIONSTATE_ACTIVATED);
}

TEST(Read, FailedRenewalLeavesNoClient)
{
    configuration c(shared_demo_server().url());
    value &val = c.add("Int32");
    ASSERT_EQ(utl_extract_value(&val, nullptr, c.sessions), 0);
    ASSERT_GE(shared_demo_server().close_all_sessions(), 1u);
    silent_server refusing(silent_server::behaviour::reset);
    // The open session is still connected to the demo server. The new address matters only when
    // the renewal connects again, and there the connection is reset.
    c.srv.url = refusing.url();

    test_log::capture log(3);
    EXPECT_EQ(utl_extract_value(&val, nullptr, c.sessions), 1);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"expired session, forcing connection reset",
                                                "UA_Client_connect() fail", "s->client is NULL"}));
    EXPECT_FALSE(c.sessions.find(c.srv)->is_open());
}

// Goes through kinds 0 to 30 in both directions, so a kind that becomes accepted by mistake fails
// the test as surely as one that is lost. The type is otherwise zeroed, so the answer can rest on
// typeKind alone; a null type counts as unsupported.
TEST(DataTypeSupported, Kinds)
{
    const int supported[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 19, 20, 26};
    for (int kind = 0; kind <= 30; ++kind) {
        UA_DataType type{};
        type.typeKind = static_cast<UA_UInt32>(kind);
        bool expected = std::find(std::begin(supported), std::end(supported), kind) != std::end(supported);
        EXPECT_EQ(utl_data_type_supported(&type), expected ? 1 : 0) << kind;
    }
    EXPECT_EQ(utl_data_type_supported(nullptr), 0);
}

// The answers of one request for many nodes are those that single reads of
// each attribute give.
TEST(Read, OneRequestAnswersLikeSingleAttributeReads)
{
    configuration c(shared_demo_server().url());
    session &held = c.sessions.of(c.srv);
    // The check comes before the client is fetched, since it is what opens the session.
    ASSERT_TRUE(held.check().ok());
    UA_Client *client = held.stack_client();
    std::vector<UA_NodeId> ids;
    for (const demo::node_row &row : demo::address_space)
        ids.push_back(demo::node_id_of(row));
    // Allocated, unlike a plain UA_NODEID_STRING, so that the loop at the end can clear this id
    // like the others. It names no node and so brings failing statuses into the comparison.
    ids.push_back(UA_NODEID_STRING_ALLOC(1, "Demo.Nothing"));
    std::vector<const UA_NodeId *> pointers;
    // The addresses are taken only once ids is complete, because a push_back that reallocates
    // would leave earlier pointers dangling.
    for (const UA_NodeId &id : ids)
        pointers.push_back(&id);

    std::vector<node_attributes> answers =
        utl_read_node_attributes(held, pointers.data(), pointers.size());
    ASSERT_EQ(answers.size(), ids.size());
    // This array and the one of types run in parallel and must follow the order of
    // node_attribute_slot, since the slot index is cast to that enum when the answers are looked
    // up.
    const UA_AttributeId attributes[SLOT_COUNT] = {UA_ATTRIBUTEID_NODECLASS, UA_ATTRIBUTEID_DATATYPE,
                                                   UA_ATTRIBUTEID_VALUERANK, UA_ATTRIBUTEID_VALUE};
    const UA_DataType *types[SLOT_COUNT] = {&UA_TYPES[UA_TYPES_NODECLASS], &UA_TYPES[UA_TYPES_NODEID],
                                            &UA_TYPES[UA_TYPES_INT32], &UA_TYPES[UA_TYPES_VARIANT]};
    for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t slot = 0; slot < SLOT_COUNT; ++slot) {
            SCOPED_TRACE("node " + std::to_string(i) + " slot " + std::to_string(slot));
            void *out = UA_new(types[slot]);
            UA_StatusCode single = __UA_Client_readAttribute(client, &ids[i], attributes[slot], out, types[slot]);
            // Statuses are compared by name, so a mismatch prints readable codes instead of
            // numbers.
            EXPECT_EQ(UA_StatusCode_name(answers[i].status(static_cast<node_attribute_slot>(slot))),
                      std::string(UA_StatusCode_name(single)));
            UA_delete(out, types[slot]);
        }
    }
    for (UA_NodeId &id : ids)
        UA_NodeId_clear(&id);
}

namespace {

// A demo server that takes at most `limit` operations per Read request, and
// `browse_limit` per Browse request (0: any), and says so in its
// MaxNodesPerRead and MaxNodesPerBrowse variables, run by a thread of its own.
class limited_server {
public:
    // The limits are written before the start and before the thread exists, so they hold from the
    // first request and are not changed while the thread iterates the server.
    explicit limited_server(UA_UInt32 limit, UA_UInt32 browse_limit = 0) : server_(options())
    {
        UA_Server_getConfig(server_.raw())->maxNodesPerRead = limit;
        UA_Server_getConfig(server_.raw())->maxNodesPerBrowse = browse_limit;
        server_.start();
        thread_ = std::thread([this] {
            while (!quit_)
                server_.iterate(true);
        });
    }
    ~limited_server()
    {
        // The flag is seen once the current iterate call returns. The join must happen here in the
        // destructor body: destroying a joinable thread ends the program, and the server must
        // outlive the loop that uses it.
        quit_ = true;
        thread_.join();
    }
    std::string url() const { return server_.url(); }

private:
    static demo::server_options options()
    {
        demo::server_options o = demo_server_fixture::quiet();
        // Port 0 lets the system pick a free port, so tests must take the address from url().
        o.port = 0;
        return o;
    }
    demo::server server_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

// A request above the server's limit is cut down and every node still gets its answers.
TEST(Read, RequestsAreCutToTheServerLimit)
{
    limited_server limited(6);
    configuration c(limited.url());
    session &held = c.sessions.of(c.srv);
    ASSERT_TRUE(held.check().ok());
    std::vector<UA_NodeId> ids;
    std::vector<const UA_NodeId *> pointers;
    // Pointers into ids are stored while it is being filled. The reservation keeps push_back from
    // reallocating and so keeps those pointers valid.
    ids.reserve(demo::bench_count);
    for (int i = 0; i < demo::bench_count; ++i) {
        ids.push_back(UA_NODEID_STRING_ALLOC(1, demo::bench_id(i).c_str()));
        pointers.push_back(&ids.back());
    }
    // Capturing starts after the session is open, so requests sent while connecting do not enter
    // the count.
    test_log::capture log(5);
    std::vector<node_attributes> answers =
        utl_read_node_attributes(held, pointers.data(), pointers.size());
    const std::string &text = log.stop();
    // One refused, one for the limit, then 400 attributes six at a time.
    EXPECT_EQ(test_log::count(text, "of type ReadRequest"), 2u + 67u);
    ASSERT_EQ(answers.size(), ids.size());
    for (int i = 0; i < demo::bench_count; ++i) {
        SCOPED_TRACE(i);
        UA_Variant v;
        UA_Variant_init(&v);
        ASSERT_TRUE(utl_check_node_attributes(answers[i], &v).ok());
        // Node i holds the number i, so answers shifted from one node to another while the parts
        // are joined would show here.
        EXPECT_EQ(*static_cast<UA_Int32 *>(v.data), i);
        UA_Variant_clear(&v);
    }
    for (UA_NodeId &id : ids)
        UA_NodeId_clear(&id);
}

// A browse whose children are more than the server takes in one request is
// sent in parts of the server's limits, Browse and Read alike, and answers
// what one request answers without limits.
TEST(Browse, RequestsAreCutToTheServerLimits)
{
    // Runs the same browse against either server, with a configuration and session of its own. The
    // result is returned after both are gone.
    auto browse = [](const std::string &url, std::string &log_text) {
        configuration c(url);
        session &held = c.sessions.of(c.srv);
        EXPECT_TRUE(held.check().ok());
        UA_NodeId demo_folder = UA_NODEID_NUMERIC(1, 1000);
        browse_result out;
        test_log::capture log(5);
        EXPECT_TRUE(utl_browse_children(held, demo_folder, 0, 1000,
                                        std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                        out)
                        .ok());
        log_text = log.stop();
        return out;
    };
    std::string unlimited_log;
    const browse_result unlimited = browse(shared_demo_server().url(), unlimited_log);
    // More than six children exceed both limits used below, so neither the Browse nor the Read
    // work fits into one request.
    ASSERT_GT(unlimited.nodes.size(), 6u);
    // The arguments are 4 for Read and 3 for Browse. They differ so that the two log messages
    // below can be told apart; each is looked for on its own, so their order is not tested.
    limited_server limited(4, 3);
    std::string limited_log;
    const browse_result parts = browse(limited.url(), limited_log);
    ASSERT_EQ(parts.nodes.size(), unlimited.nodes.size());
    for (size_t i = 0; i < parts.nodes.size(); ++i) {
        SCOPED_TRACE(unlimited.nodes[i].name);
        EXPECT_EQ(parts.nodes[i].name, unlimited.nodes[i].name);
        EXPECT_EQ(parts.nodes[i].node_class, unlimited.nodes[i].node_class);
        EXPECT_EQ(parts.nodes[i].data_type, unlimited.nodes[i].data_type);
        EXPECT_EQ(parts.nodes[i].has_children, unlimited.nodes[i].has_children);
    }
    EXPECT_TRUE(test_log::in_order(limited_log, {"refused as too large: 3 at once"})) << limited_log;
    EXPECT_TRUE(test_log::in_order(limited_log, {"refused as too large: 4 at once"})) << limited_log;
    EXPECT_TRUE(test_log::absent(unlimited_log, "refused as too large"));
}

// The order of the calls matters. The first read opens the session that is later closed to provoke
// the expiry message, and the server is disabled last because the reads before it need a
// connection.
TEST(Read, MessageLevels)
{
    configuration c(shared_demo_server().url());
    value &val = c.add("Int32");
    value &object = c.add("Demo");
    EXPECT_EQ(test_log::level_of([&] { utl_extract_value(&val, nullptr, c.sessions); }, "value rank: -1"), 5);
    EXPECT_EQ(test_log::level_of([&] { utl_extract_value(&object, nullptr, c.sessions); }, "node class 1 != 2"), 3);
    EXPECT_EQ(test_log::level_of(
                  [&] {
                      shared_demo_server().close_all_sessions();
                      utl_extract_value(&val, nullptr, c.sessions);
                  },
                  "expired session, forcing connection reset"),
              3);
    EXPECT_EQ(test_log::level_of([&] { utl_extract_value(nullptr, nullptr, c.sessions); }, "invalid argument"), 2);
    c.srv.enabled = false;
    EXPECT_EQ(test_log::level_of([&] { utl_extract_value(&val, nullptr, c.sessions); }, "disabled server"), 3);
}

// A failure on the way leaves the output as it was, whichever part could not
// be appended: the room holds "kept" and the parts before the failing one.
TEST(ValueText, AFailedAppendLeavesTheOutputAsItWas)
{
    UA_Int32 number = 7;
    UA_Variant data;
    // The variant only points at number and copies nothing, so it must not be cleared and number
    // has to outlive it.
    UA_Variant_setScalar(&data, &number, &UA_TYPES[UA_TYPES_INT32]);
    // The length comes from the same encoder settings as the expected texts, so the room for the
    // postfix case can be exact: 4 bytes for "PRE-" plus the JSON, leaving none for "-POST".
    const size_t json = json_of(data).size();
    struct text_case {
        const char *what;
        int read;
        size_t room;  // beyond "kept"
        const char *postfix;
        const char *replacement;
    };
    const text_case cases[] = {
        {"the JSON text", 0, 4, "", "R"},
        {"the postfix", 0, 4 + json, "-POST", "R"},
        {"the replacement", 1, 4, "", "REPLACEMENT"},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.what);
        value val;
        val.prefix = "PRE-";
        val.postfix = c.postfix;
        val.replacement = c.replacement;
        vector_holder h;
        ASSERT_EQ(utl_v_add(&h.v, "kept", 4), 0);
        // Adding null data makes room without lengthening the text. It has to happen before the
        // allocator is swapped, since it may need to grow the buffer.
        ASSERT_EQ(utl_v_add(&h.v, nullptr, c.room), 0);
        // The hook is global. It is put back right after the call, before any check, so that no
        // early return can leave later tests with an allocator that always fails.
        utl_v_realloc = [](void *, size_t) -> void * { return nullptr; };
        const int result = utl_append_value_text(val, &h.v, c.read, data);
        utl_v_realloc = std::realloc;
        // The result is -1 even when the read itself had succeeded, and the call still counts one
        // read and one failure.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(h.text(), "kept");
        EXPECT_EQ(val.read_count, 1u);
        EXPECT_EQ(val.fail_count, 1u);
    }
}
