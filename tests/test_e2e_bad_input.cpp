// Abusive requests to the four methods through the built plug-in, loaded and
// called as the host does: every field of the request tables with the wrong
// blobmsg types, missing and empty tables, arrays where tables belong and the
// reverse, huge texts, deep nesting, huge groups, node identifiers at and past
// their bounds, certificate paths that cannot be read, integers at the limits
// of every width. Each request gets the answer the method gives it; nothing
// crashes, hangs or leaks. Servers are the project's own on loopback, or a
// loopback port where nobody listens.
#include "support/big_endian.h"
#include "support/certs.h"
#include "support/demo_server_fixture.h"
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/plugin_loader.h"
#include "support/temp_dir.h"

#include <cxx/blobmsg_json.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

using nlohmann::json;

namespace {

// The user for ordinary logins. login() sends this name with whatever password a case gives, so
// login(user_password) gets in, while 7, an empty text and the 1 MiB text are rejected for it.
const char *const user_name = "operator";
const char *const user_password = "Pw-7f3a9c";
// Exactly 1048576 characters. As the prefix of a group or a value it makes the answer larger than
// a ubus message carries, because the rest of the reply comes on top; half of it still goes
// through.
const std::string mib(1u << 20, 'a');
// An ordinary name whose password on the server is mib. The same 1 MiB password must be accepted
// for this user and rejected for operator, so a password cut short on its way would show as a
// refused login here.
const char *const long_password_user = "keeper";

// The file's bytes, then zeros up to one byte more than 1 MiB.
std::string past_1_mib(const std::string &path)
{
    // Read in binary and kept at the front, the real certificate or key is still what a reader
    // meets first. The cases built on it expect the size to be refused, not the content.
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 1048577 bytes, the smallest size past the limit of 1 MiB. resize() would also cut a longer
    // file down to that size, so the result has this length whatever the source holds.
    bytes.resize((1u << 20) + 1, '\0');
    return bytes;
}

// What the cases point at: the server (secure modes too, and users whose
// name or password is 1 MiB long), a port where nobody listens, and
// files that are no certificate in one way or another.
struct environment {
    // Held by pointer because the server can only be started once its options are filled in, which
    // happens in the constructor's body.
    std::unique_ptr<demo_server_fixture> server;
    std::string nobody;
    // Declared before the paths below, which point into this folder. The paths are plain texts and
    // hold nothing open, so only this member and the server own anything.
    test_fs::temp_dir files;
    std::string missing, folder, fifo, not_a_certificate, empty_file;
    // The client's certificate and key, each padded to one byte past 1 MiB.
    std::string big_certificate, big_key;

    // Starts the server first, then lays out one path for each way in which a file option can be
    // wrong. It runs once per process, through env(), and the cases share the result, so a case
    // must not change a file or the server's users.
    environment()
    {
        demo::server_options o = demo_server_fixture::quiet();
        // Three users: the ordinary pair, a name of 1 MiB with the ordinary password, and an
        // ordinary name with a password of 1 MiB. The cases that send those long texts expect OK,
        // which proves that they arrive whole and not merely that they are refused politely.
        o.users = {{user_name, user_password}, {mib, user_password}, {long_password_user, mib}};
        // The secure modes need the server to have a certificate and a key of its own. secure()
        // puts this same certificate on the client's trust list, so the two must come from the
        // same set.
        o.certificate = test_certs::certificates().server.certificate;
        o.key = test_certs::certificates().server.key;
        server = std::make_unique<demo_server_fixture>(o);
        nobody = e2e::unused_url();
        // Only a path: no file is ever written there, which gives the reason "no such file".
        missing = files.at("missing.der");
        // A folder can be opened for reading on Linux, so a successful open alone does not tell it
        // from a file. The cases expect "not a regular file" for it.
        folder = files.at("folder");
        mkdir(folder.c_str(), 0700);
        // Opening a FIFO to read waits until somebody opens it to write, unless the open is
        // non-blocking, and nobody writes to this one. A plug-in that simply opened the path would
        // hang here instead of answering.
        fifo = files.at("fifo");
        mkfifo(fifo.c_str(), 0600);
        // Readable and of harmless size, so the path and size checks pass and the parsing of the
        // certificate or key is what has to refuse it.
        not_a_certificate = files.write("text.der", "certainly not DER\n");
        // Zero bytes are treated apart from bad content: the expected reason says that the path or
        // file is empty, not that the file is no certificate.
        empty_file = files.write("empty.der", "");
        const test_certs::cert_pair &client = test_certs::certificates().client;
        // Certificate and key get a file each, so that a case can put one oversized file into a
        // request whose other files are in order. The reason must then name that option alone.
        big_certificate = files.write("big_cert.der", past_1_mib(client.certificate));
        big_key = files.write("big_key.der", past_1_mib(client.key));
    }
};

// Built at the first call and kept until the process ends. The calls sit inside the request and
// payload functions, which run in the test bodies, so registering or listing the tests starts no
// server.
environment &env()
{
    static environment e;
    return e;
}

// Made on first use only: openssl takes a while, and most cases need none.
const test_certs::cert_pair &client()
{
    return test_certs::certificates().client;
}

// One plug-in serves all the tests of the process. What an abusive request leaves behind in it is
// therefore met by the tests that follow, and a damaged state shows up as a wrong answer to a
// later case.
test_plugin::plugin &loaded()
{
    // Every message of the plug-in and of the stack is formatted and written.
    static test_plugin::plugin p(8);
    return p;
}

// Changes of {} arrive as null: nothing to change.
json with(json base, const json &changes)
{
    // update() throws for an argument that is no object, so null has to be kept away from it.
    if (!changes.is_null())
        base.update(changes);
    // The changes go in at the top level only: a key that holds a table replaces the old table and
    // does not merge into it. with(group_request({}), {{"group", {{"fail_mode", 3}}}}) would lose
    // the prefix, midfix and postfix, which is why group_table() and framed_value() merge the
    // inner table first.
    return base;
}

// Takes its own copy, so the caller's request stays whole. Erasing a key that is not there changes
// nothing, hence a misspelt key would leave a valid request and the case would fail on its
// expected error.
json without(json base, const std::string &key)
{
    base.erase(key);
    return base;
}

// Wraps a text in depth tables, from the inside out: nested(2) is {"t": {"t": "bottom"}} and
// nested(0) is the text alone. The cases put 1000 levels under a field that the method does not
// use, or 200 where a table is read.
json nested(int depth)
{
    json j = "bottom";
    for (int i = 0; i < depth; ++i)
        j = json{{"t", j}};
    return j;
}

// The JSON text that a read of this demo node should give, worked out from the server's own node
// table, so the expected answers hold no copied values. The node has to exist, since the result of
// the lookup is dereferenced at once.
std::string text_of(const char *node)
{
    return e2e::expected_json(*demo::find_node(node));
}

// ---- request parts -----------------------------------------------------

json server()
{
    // A complete and valid set of options: anonymous, mode None, 5 seconds. Cases start from it
    // and change one field or a few, so the reason they expect can be put down to that change.
    return {{"url", env().server->url()}, {"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};
}

// The password is taken as json and not as a string so that cases can also pass an integer or a
// table in its place. login(7) and login({{"p", user_password}}) end differently: the integer is
// read as a text and rejected by the server, the table counts as no password at all.
json login(const json &password)
{
    return with(server(), {{"identity", 1}, {"username", user_name}, {"password", password}});
}

// Sign with the client's own material; the file options are changed per case.
json signing(const json &changes)
{
    // The case's changes are laid over the signing options first, and the outcome over server().
    // The trust list holds the client's own certificate and not the server's, so this base serves
    // cases that fail on an option. A case that expects a secure connection to succeed starts from
    // secure() instead.
    return with(server(), with({{"security_mode", 1},
                                {"application_uri", test_certs::client_uri},
                                {"certificate", client().certificate},
                                {"key", client().key},
                                {"tcl", json::array({client().certificate})}},
                               changes));
}

// A secure mode with the client's material, trusting the server.
json secure(int mode)
{
    // The mode is passed on unchecked: secure(2) must connect, while secure(3) has everything else
    // that a secure mode needs, so that only the range of security_mode can be at fault.
    return with(server(), {{"security_mode", mode},
                           {"application_uri", test_certs::client_uri},
                           {"certificate", client().certificate},
                           {"key", client().key},
                           {"tcl", json::array({test_certs::certificates().server.certificate})}});
}

// The fields ns, type and id of a demo node. The expected reasons rely on two of them: Int32 is ns
// 1, type 0, id 1001, and Demo is ns 1, type 0, id 1000, an Object and so not readable as a
// variable.
json node(const char *name)
{
    return e2e::node_table(*demo::find_node(name));
}

// The shape that test_server_node and browse_node share. The second argument may be any JSON,
// since the cases also pass an array, an integer and null where the table belongs.
json server_node_request(const json &node_table)
{
    return {{"server", server()}, {"server_node", node_table}};
}

// Changes the fields of the node's table and leaves the server alone. int32_node({}) is the valid
// request; int32_node({{"ns", 65536}}) differs from it in the namespace only.
json int32_node(const json &changes)
{
    return server_node_request(with(node("Int32"), changes));
}

// One entry of group_values. It finds its node by the node_id given here, not by position, so
// several entries may name the same node, and a name that matches none gives a group without
// values.
json group_value(const std::string &node_id)
{
    return {{"server_node", node_id}, {"prefix", "<"}, {"postfix", ">"}, {"replacement", "?"}};
}

// A valid group of one value. Three names tie it together: the value's server_node "n0" is the
// node's node_id, and the node's server_id "s1" is the server's id. A case that replaces one of
// the lists has to keep these names, or mean to break them: a value that names no node is left out
// ("[]"), a node that names no server is an error.
json group_request(const json &changes)
{
    json n = node("Int32");
    n["node_id"] = "n0";
    n["server_id"] = "s1";
    // The framing chosen here is what framed_int32_group() spells out, and FAILED is what a group
    // gives when its fail mode strikes. Changing either means changing the expected texts too.
    return with({{"group", {{"prefix", "["}, {"midfix", ","}, {"postfix", "]"}, {"fail_mode", 0},
                            {"replacement", "FAILED"}}},
                 {"servers", json::array({with(server(), {{"id", "s1"}})})},
                 {"server_nodes", json::array({n})},
                 {"group_values", json::array({group_value("n0")})}},
                changes);
}

// Changes single fields inside the group table. The full table is taken from a fresh request and
// merged before it goes back in, because group_request() replaces an entry as a whole.
json group_table(const json &changes)
{
    return group_request({{"group", with(group_request({})["group"], changes)}});
}

// The same node n times over: group_request()'s single server node stays, and only the list of
// values grows. many_nodes() is the other load, where the list of nodes grows as well.
json many_values(size_t n)
{
    json values = json::array();
    for (size_t i = 0; i < n; ++i)
        values.push_back(group_value("n0"));
    return values;
}

// n values, each on a server node of its own, all of them the Int32 node.
json many_nodes(size_t n)
{
    // Both lists grow in step: n0, n1 and so on name the nodes, and the value with the same number
    // points at its own. For n = 2 the values are on n0 and n1, both of which read the variable
    // Int32 through server s1.
    json nodes = json::array(), values = json::array();
    for (size_t i = 0; i < n; ++i) {
        std::string id = "n" + std::to_string(i);
        nodes.push_back(with(node("Int32"), {{"node_id", id}, {"server_id", "s1"}}));
        values.push_back(group_value(id));
    }
    // These are changes for group_request(), not a request: the group table and the server s1 come
    // from there. Since both lists are replaced together, no value is left pointing at a node that
    // is gone.
    return {{"server_nodes", nodes}, {"group_values", values}};
}

// The request with a long timeout for each of its servers: a call's one
// deadline counts from its arrival, and loading ten thousand entries takes
// seconds of it in a sanitizer's build.
json patient(json request)
{
    // Goes by reference, as the loop has to change the request's own servers. 60000 ms is well
    // inside the accepted range of 10 to 3600000, so the longer wait cannot itself be refused.
    for (json &s : request["servers"])
        s["timeout"] = 60000;
    return request;
}

// What group_request() must give for n values that were all read, put together from its framing:
// the comma stands before each value but the first, so n = 2 gives "[<v>,<v>]" with v the text of
// the Int32 node. With n = 0 it would be "[]", the text the cases without values expect.
std::string framed_int32_group(size_t n)
{
    std::string out = "[";
    for (size_t i = 0; i < n; ++i)
        out += (i ? ",<" : "<") + text_of("Int32") + ">";
    return out + "]";
}

// A valid request of test_value, answered with "T=", the value and ";". Its replacement "n/a"
// separates two kinds of failure: a value that cannot be read, as with a folder node or a port
// where nobody listens, is an ok answer holding the replacement, while a wrong option is an error.
json value_request(const json &changes)
{
    return with({{"group_value", {{"prefix", "T="}, {"postfix", ";"}, {"replacement", "n/a"}}},
                 {"server", server()},
                 {"server_node", node("Int32")}},
                changes);
}

// The counterpart of group_table() for test_value: it changes single fields of the value's framing
// and keeps the others. With a prefix of 5 the postfix ";" still stands, so the expected text is
// "5", the value and ";".
json framed_value(const json &changes)
{
    return value_request({{"group_value", with(value_request({})["group_value"], changes)}});
}

// ---- the table ---------------------------------------------------------

struct answer {
    // Decides which of the other two members counts: text is compared only for an ok answer,
    // reason only for an error.
    bool ok;
    std::optional<std::string> text;  // the result of an ok answer; none: any text
    // What the reason of an error holds: the field at fault, in the words
    // that tell the admin what to mend. None: any reason.
    std::optional<std::string> reason;
};

// The given text need only occur somewhere in the reason, so a case can leave out what varies,
// such as the address of the server or the end of a text of 1 MiB.
answer failed(const std::string &reason_holds) { return {false, std::nullopt, reason_holds}; }
// An error whose reason depends on what a broken message parses to.
answer failed_as_parsed() { return {false, std::nullopt, std::nullopt}; }
// The whole result has to match, to the last character. For the methods that only test or list
// something the cases expect the text "OK".
answer ok(const std::string &text) { return {true, text, std::nullopt}; }

// One row of the tables below. The expected answer is a finished value, made when gtest sets up
// the suites, while the request is a function that runs in the test itself.
struct bad_request {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its suite. Different suites may use the same label, as they do with
    // "sanity", because the suite's prefix tells them apart.
    std::string label;
    const char *method;
    // A plain function pointer, so the lambda behind it can capture nothing. Requests reach the
    // server and the files through env(), which in this way is not touched before a test runs.
    json (*request)();
    answer expected;
};

// gtest prints a parameter with this operator when it reports a test. Without it, the report would
// show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const bad_request &c)
{
    return os << c.label;
}

// The checks that every answered call shares, for requests from JSON and for raw messages alike.
// An ASSERT leaves only this function, so a caller that loops over several methods goes on with
// the next one after a failure.
void expect_answer(const test_plugin::call_result &r, const answer &a)
{
    // The handlers' last resort: nothing here may get that far.
    EXPECT_EQ(r.log.find("unexpected failure"), std::string::npos) << r.log.substr(0, 4096);
    // The status stays 0 for errors as well: a refused request is still answered, and the failure
    // is told in the reply. Only a call without any message gives another status, which the
    // no_message test checks by itself.
    EXPECT_EQ(r.status, 0);
    // Exactly one reply: none would leave the caller waiting for a result, two would answer the
    // same call twice. It has to be an ASSERT, because the lines below take the first reply
    // without looking again.
    ASSERT_EQ(r.replies.size(), 1u) << r.log.substr(0, 4096);
    const json &reply = r.replies[0];
    if (!a.ok) {
        // The whole reply is compared, so nothing may come with an error beyond what error_reply()
        // holds. What went wrong is therefore looked up in the collected reasons and not in the
        // reply.
        EXPECT_EQ(reply, e2e::error_reply()) << r.log.substr(0, 4096);
        if (a.reason) {
            EXPECT_NE(r.reasons[0].find(*a.reason), std::string::npos)
                << "reason: " << r.reasons[0].substr(0, 300) << "\nwanted: " << *a.reason;
        }
        return;
    }
    // A reply without the field counts as -1 and fails like any other error code. The log is cut
    // to 4096 characters because some requests carry texts of 1 MiB, which would flood the report.
    ASSERT_EQ(reply.value("error", -1), 0) << r.log.substr(0, 4096);
    // Has to hold before the text is taken: get_ref() throws if the value is of another type.
    ASSERT_TRUE(reply["result"].is_string());
    if (a.text) {
        const std::string &got = reply["result"].get_ref<const std::string &>();
        // The size is compared by itself first, since for a long text it says more than the text
        // does: a result cut short shows at once.
        EXPECT_EQ(got.size(), a.text->size());
        // A plain comparison inside EXPECT_TRUE keeps the report short. EXPECT_EQ would print both
        // texts in full, which for a prefix of half a MiB or a group of 10000 values is
        // unreadable.
        EXPECT_TRUE(got == *a.text) << got.substr(0, 200);
    }
}

// One fixture for the tables of all six methods; it has no state of its own, as the server and the
// plug-in are shared by the whole process. Each table below is a suite with a prefix of its own.
class bad_input : public testing::TestWithParam<bad_request> {};

// The request is built here, inside the test, so the first test to run also pays for starting the
// server. A new case needs no code beyond its row in a table.
TEST_P(bad_input, gets_the_answer_of_its_method)
{
    const bad_request &c = GetParam();
    expect_answer(loaded().call(c.method, c.request()), c.expected);
}

// The request comes last and is variadic because the preprocessor splits arguments at commas that
// stand in braces only. json{{"server", server()}, {"first", -1}} arrives as several arguments,
// and __VA_ARGS__ puts them together again. The request goes into a lambda and so waits for its
// test, while the expected answer is evaluated right where the table is set up.
#define CASE(label, method, expected, ...) \
    bad_request { label, method, []() -> json { return __VA_ARGS__; }, expected }

// These short names keep the rows of the tables brief. The tests with raw messages, with no
// message and with an odd root each list all six, so a further method has to be added to those
// three lists as well as given a table.
const char *const S = "test_server";
const char *const SN = "test_server_node";
const char *const G = "test_value_group";
const char *const V = "test_value";
const char *const LE = "list_endpoints";
const char *const BN = "browse_node";

// The url, timeout, identity and security mode fields of test_server.
INSTANTIATE_TEST_SUITE_P(
    server_fields, bad_input,
    testing::Values(
        CASE("sanity", S, ok("OK"), server()),
        CASE("url_array", S, failed("option url is missing"),
             with(server(), {{"url", json::array({env().server->url()})}})),
        CASE("url_table", S, failed("option url is missing"),
             with(server(), {{"url", {{"u", env().server->url()}}}})),
        CASE("url_int32", S,
             failed("option url '4840' is no opc.tcp://HOST:PORT address "
                    "(BadTcpEndpointUrlInvalid)"),
             with(server(), {{"url", 4840}})),
        CASE("url_int64", S,
             failed("option url '1099511627776' is no opc.tcp://HOST:PORT address "
                    "(BadTcpEndpointUrlInvalid)"),
             with(server(), {{"url", 1LL << 40}})),
        CASE("url_double", S, failed("option url is missing"), with(server(), {{"url", 1.5}})),
        CASE("url_bool", S,
             failed("option url '1' is no opc.tcp://HOST:PORT address (BadTcpEndpointUrlInvalid)"),
             with(server(), {{"url", true}})),
        CASE("url_null", S, failed("option url is missing"), with(server(), {{"url", nullptr}})),
        CASE("url_empty", S,
             failed("option url '' is no opc.tcp://HOST:PORT address (BadTcpEndpointUrlInvalid)"),
             with(server(), {{"url", ""}})),
        // A reachable server behind a URL of 1 MiB: the Hello that names it is no
        // message the server decodes.
        CASE("url_of_1_mib", S, failed("aaaa (BadDecodingError)"),
             with(server(), {{"url", env().server->url() + "/" + mib}})),
        CASE("url_nobody_listens", S, failed("refused or closed (BadConnectionRejected)"),
             with(server(), {{"url", env().nobody}})),
        CASE("timeout_decimal_text", S, ok("OK"), with(server(), {{"timeout", "5000"}})),
        CASE("timeout_text", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", "soon"}})),
        CASE("timeout_array", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", json::array({5000})}})),
        CASE("timeout_table", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", {{"ms", 5000}}}})),
        CASE("timeout_double", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", 5000.0}})),
        CASE("timeout_bool", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", true}})),
        CASE("timeout_null", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", nullptr}})),
        CASE("timeout_missing", S, failed("option timeout must be 10 to 3600000 ms"),
             without(server(), "timeout")),
        CASE("timeout_below_range", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", 9}})),
        CASE("timeout_at_upper_bound", S, ok("OK"), with(server(), {{"timeout", 3600000}})),
        CASE("timeout_above_range", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", 3600001}})),
        CASE("timeout_int32_min", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", INT32_MIN}})),
        CASE("timeout_int32_max", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", INT32_MAX}})),
        CASE("timeout_int64_min", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", INT64_MIN}})),
        CASE("timeout_int64_max", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", INT64_MAX}})),
        // 2^32 + 5000 is 5000 in 32 bits: no width may wrap into the range.
        CASE("timeout_wraps_32_bits", S, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", 4294972296LL}})),
        CASE("identity_above_range", S,
             failed("option identity must be 0 (anonymous) or 1 (user name)"),
             with(server(), {{"identity", 2}})),
        CASE("identity_negative", S,
             failed("option identity must be 0 (anonymous) or 1 (user name)"),
             with(server(), {{"identity", -1}})),
        CASE("identity_wraps_32_bits", S,
             failed("option identity must be 0 (anonymous) or 1 (user name)"),
             with(server(), {{"identity", 4294967296LL}})),
        CASE("identity_int64_min", S,
             failed("option identity must be 0 (anonymous) or 1 (user name)"),
             with(server(), {{"identity", INT64_MIN}})),
        CASE("identity_decimal_text", S, ok("OK"), with(server(), {{"identity", "0"}})),
        CASE("identity_bool_false", S, ok("OK"), with(server(), {{"identity", false}})),
        CASE("identity_table", S, failed("option identity must be 0 (anonymous) or 1 (user name)"),
             with(server(), {{"identity", json::object()}})),
        CASE("identity_missing", S,
             failed("option identity must be 0 (anonymous) or 1 (user name)"),
             without(server(), "identity")),
        // With all that a secure mode needs, against a server that offers both.
        CASE("security_mode_at_upper_bound", S, ok("OK"), secure(2)),
        CASE("security_mode_above_range", S,
             failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"),
             secure(3)),
        CASE("security_mode_negative", S,
             failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"),
             with(server(), {{"security_mode", -1}})),
        CASE("security_mode_wraps_32_bits", S,
             failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"), 
             with(server(), {{"security_mode", 4294967296LL}})),
        CASE("security_mode_int64_max", S,
             failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"), 
             with(server(), {{"security_mode", INT64_MAX}})),
        CASE("security_mode_decimal_text", S, ok("OK"), with(server(), {{"security_mode", "0"}})),
        CASE("security_mode_array", S,
             failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"), 
             with(server(), {{"security_mode", json::array()}})),
        CASE("security_mode_double", S,
             failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"),
             with(server(), {{"security_mode", 0.0}}))),
    [](const auto &info) { return info.param.label; });

// User names and passwords, the application URI and the file options.
INSTANTIATE_TEST_SUITE_P(
    server_identity_and_files, bad_input,
    testing::Values(
        CASE("right_password", S, ok("OK"), login(user_password)),
        CASE("username_missing", S,
             failed("option username is missing (identity 1 logs in with a user name)"),
             without(login(user_password), "username")),
        CASE("username_array", S,
             failed("option username is missing (identity 1 logs in with a user name)"), 
             with(login(user_password), {{"username", json::array({user_name})}})),
        CASE("username_integer", S, failed("user name or password rejected (BadUserAccessDenied)"),
             with(login(user_password), {{"username", 7}})),
        // Users that the server knows: a name or a password of 1 MiB goes whole.
        CASE("username_of_1_mib", S, ok("OK"), with(login(user_password), {{"username", mib}})),
        CASE("password_missing", S,
             failed("option password is missing (identity 1 logs in with a user name)"),
             without(login(user_password), "password")),
        CASE("password_table", S,
             failed("option password is missing (identity 1 logs in with a user name)"),
             login({{"p", user_password}})),
        CASE("password_integer", S, failed("user name or password rejected (BadUserAccessDenied)"),
             login(7)),
        CASE("password_of_1_mib", S, ok("OK"),
             with(login(mib), {{"username", long_password_user}})),
        CASE("wrong_password_of_1_mib", S,
             failed("user name or password rejected (BadUserAccessDenied)"), 
             login(mib)),
        CASE("password_empty", S, failed("user name or password rejected (BadUserAccessDenied)"),
             login("")),
        // Without a certificate and a key a URI is not enough, whatever its type.
        CASE("application_uri_integer", S,
             failed("options certificate, key and application_uri go together: set all three or "
                    "none"),
             with(server(), {{"application_uri", 5}})),
        CASE("application_uri_array", S, ok("OK"),
             with(server(), {{"application_uri", json::array({"urn:x"})}})),
        CASE("application_uri_missing_for_sign", S,
             failed("option application_uri is missing (security modes Sign and SignAndEncrypt "
                    "need it with certificate and key)"),
             
             without(signing({}), "application_uri")),
        CASE("certificate_missing_file", S,
             failed("option certificate: file cannot be used (no such file)"),
             signing({{"certificate", env().missing}})),
        // An empty path with a key: one of the pair, not the router's own.
        CASE("certificate_empty_path", S,
             failed("option certificate is missing (security modes Sign and SignAndEncrypt need "
                    "it with the other; leave out both for the router's own identity)"),
             signing({{"certificate", ""}})),
        CASE("certificate_folder", S,
             failed("option certificate: file cannot be used (not a regular file)"),
             signing({{"certificate", env().folder}})),
        CASE("certificate_fifo", S,
             failed("option certificate: file cannot be used (not a regular file)"),
             signing({{"certificate", env().fifo}})),
        CASE("certificate_device", S,
             failed("option certificate: file cannot be used (not a regular file)"),
             signing({{"certificate", "/dev/zero"}})),
        CASE("certificate_not_der", S,
             failed("option certificate: the file is no X.509 certificate of an RSA key, DER or "
                    "PEM (BadCertificateInvalid)"),
             
             signing({{"certificate", env().not_a_certificate}})),
        CASE("certificate_empty_file", S,
             failed("option certificate is missing: its path or file is empty (security modes Sign "
                    "and SignAndEncrypt need it) (BadIdentityTokenRejected)"),
             signing({{"certificate", env().empty_file}})),
        // Files past the 1 MiB that any of them may hold, each of them alone.
        CASE("certificate_file_past_1_mib", S,
             failed("option certificate: file cannot be used (larger than 1 MiB)"),
             with(secure(1), {{"certificate", env().big_certificate}})),
        CASE("key_file_past_1_mib", S,
             failed("option key: file cannot be used (larger than 1 MiB)"), 
             with(secure(1), {{"key", env().big_key}})),
        CASE("tcl_file_past_1_mib", S,
             failed("option tcl, entry 1: file cannot be used (larger than 1 MiB)"),
             with(secure(1), {{"tcl", json::array({env().big_certificate})}})),
        CASE("certificate_path_of_1_mib", S,
             failed("option certificate: file cannot be used (cannot be opened)"),
             signing({{"certificate", "/" + mib}})),
        CASE("certificate_array", S,
             failed("option certificate is missing (security modes Sign and SignAndEncrypt need "
                    "it with the other; leave out both for the router's own identity)"),
             signing({{"certificate", json::array({client().certificate})}})),
        CASE("key_missing_file", S, failed("option key: file cannot be used (no such file)"),
             signing({{"key", env().missing}})),
        CASE("key_folder", S, failed("option key: file cannot be used (not a regular file)"),
             signing({{"key", env().folder}})),
        CASE("key_fifo", S, failed("option key: file cannot be used (not a regular file)"),
             signing({{"key", env().fifo}})),
        CASE("key_not_der", S,
             failed("options certificate and key: the stack cannot use them: the key is no RSA "
                    "private key, or needs a password (BadSecurityChecksFailed)"),
             signing({{"key", env().not_a_certificate}})),
        CASE("key_is_the_certificate", S,
             failed("options certificate and key: the stack cannot use them: the key is no RSA "
                    "private key, or needs a password (BadSecurityChecksFailed)"),
             signing({{"key", client().certificate}})),
        CASE("tcl_missing_file", S,
             failed("option tcl, entry 1: file cannot be used (no such file)"),
             signing({{"tcl", json::array({env().missing})}})),
        CASE("tcl_fifo", S, failed("option tcl, entry 1: file cannot be used (not a regular file)"),
             signing({{"tcl", json::array({env().fifo})}})),
        CASE("tcl_folder", S,
             failed("option tcl, entry 1: file cannot be used (not a regular file)"),
             signing({{"tcl", json::array({env().folder})}})),
        // A trust list that is no list of texts is no trust list: mode None
        // connects without one.
        CASE("tcl_table", S, ok("OK"), with(server(), {{"tcl", {{"a", client().certificate}}}})),
        CASE("tcl_of_tables", S, ok("OK"),
             with(server(), {{"tcl", json::array({json::object()})}})),
        CASE("tcl_nested_1000_deep", S, ok("OK"),
             with(server(), {{"tcl", json::array({nested(1000)})}})),
        CASE("tcl_single_text", S, ok("OK"), with(server(), {{"tcl", client().certificate}})),
        CASE("tcl_unreadable_text", S,
             failed("option tcl, entry 1: file cannot be used (not a regular file)"),
             with(server(), {{"tcl", env().fifo}})),
        CASE("extra_field_nested_1000_deep", S, ok("OK"),
             with(server(), {{"deep", nested(1000)}}))),
    [](const auto &info) { return info.param.label; });

// test_server_node: its two tables and the node identifier's bounds.
INSTANTIATE_TEST_SUITE_P(
    server_node, bad_input,
    testing::Values(
        CASE("sanity", SN, ok(text_of("Int32")), int32_node({})),
        CASE("server_missing", SN, failed("option url is missing"),
             json{{"server_node", node("Int32")}}),
        CASE("server_array", SN, failed("option url is missing"),
             json{{"server", json::array({server()})}, {"server_node", node("Int32")}}),
        CASE("server_string", SN, failed("option url is missing"),
             json{{"server", "s"}, {"server_node", node("Int32")}}),
        CASE("server_empty", SN, failed("option url is missing"),
             json{{"server", json::object()}, {"server_node", node("Int32")}}),
        CASE("server_node_missing", SN,
             failed("node identifier is invalid (ns '', type '', id '')"),
             json{{"server", server()}}),
        CASE("server_node_array", SN, failed("node identifier is invalid (ns '', type '', id '')"),
             server_node_request(json::array({node("Int32")}))),
        CASE("server_node_integer", SN,
             failed("node identifier is invalid (ns '', type '', id '')"),
             server_node_request(1001)),
        CASE("server_node_null", SN, failed("node identifier is invalid (ns '', type '', id '')"),
             server_node_request(nullptr)),
        CASE("server_node_empty", SN, failed("node identifier is invalid (ns '', type '', id '')"),
             server_node_request(json::object())),
        CASE("both_arrays", SN, failed("option url is missing"),
             json{{"server", json::array()}, {"server_node", json::array()}}),
        CASE("ns_decimal_text", SN, ok(text_of("Int32")), int32_node({{"ns", "1"}})),
        CASE("ns_bool", SN, ok(text_of("Int32")), int32_node({{"ns", true}})),
        CASE("ns_double", SN, failed("node identifier is invalid (ns '', type '0', id '1001')"),
             int32_node({{"ns", 1.0}})),
        CASE("ns_text", SN, failed("node identifier is invalid (ns '1x', type '0', id '1001')"),
             int32_node({{"ns", "1x"}})),
        CASE("ns_missing", SN, failed("node identifier is invalid (ns '', type '0', id '1001')"),
             server_node_request(without(node("Int32"), "ns"))),
        CASE("ns_at_upper_bound", SN,
             failed("node ns=65535;i=1001: cannot be read (BadNodeIdUnknown)"),
             int32_node({{"ns", 65535}})),
        CASE("ns_above_range", SN,
             failed("node identifier is invalid (ns '65536', type '0', id '1001')"),
             int32_node({{"ns", 65536}})),
        CASE("ns_negative", SN, failed("node identifier is invalid (ns '-1', type '0', id '1001')"),
             int32_node({{"ns", -1}})),
        // 2^32 + 1 would be namespace 1 in 32 bits, and this node readable.
        CASE("ns_wraps_32_bits", SN,
             failed("node identifier is invalid (ns '4294967297', type '0', id '1001')"),
             int32_node({{"ns", 4294967297LL}})),
        CASE("ns_int64_max", SN,
             failed("node identifier is invalid (ns '9223372036854775807', type '0', id '1001')"),
             int32_node({{"ns", INT64_MAX}})),
        CASE("type_above_range", SN,
             failed("node identifier is invalid (ns '1', type '4', id '1001')"),
             int32_node({{"type", 4}})),
        CASE("type_negative", SN,
             failed("node identifier is invalid (ns '1', type '-1', id '1001')"),
             int32_node({{"type", -1}})),
        CASE("type_wraps_32_bits", SN,
             failed("node identifier is invalid (ns '1', type '4294967296', id '1001')"),
             int32_node({{"type", 4294967296LL}})),
        CASE("type_table", SN, failed("node identifier is invalid (ns '1', type '', id '1001')"),
             int32_node({{"type", json::object()}})),
        CASE("numeric_id_at_upper_bound", SN,
             failed("node ns=1;i=4294967295: cannot be read (BadNodeIdUnknown)"),
             int32_node({{"id", 4294967295LL}})),
        CASE("numeric_id_above_range", SN,
             failed("node identifier is invalid (ns '1', type '0', id '4294967296')"),
             int32_node({{"id", 4294967296LL}})),
        // 2^32 + 1001 would be this very node in 32 bits.
        CASE("numeric_id_wraps_32_bits", SN,
             failed("node identifier is invalid (ns '1', type '0', id '4294968297')"),
             int32_node({{"id", 4294968297LL}})),
        CASE("numeric_id_negative", SN,
             failed("node identifier is invalid (ns '1', type '0', id '-1')"),
             int32_node({{"id", -1}})),
        CASE("numeric_id_int64_min", SN,
             failed("node identifier is invalid (ns '1', type '0', id '-9223372036854775808')"),
             int32_node({{"id", INT64_MIN}})),
        CASE("numeric_id_text", SN,
             failed("node identifier is invalid (ns '1', type '0', id '1001x')"),
             int32_node({{"id", "1001x"}})),
        CASE("numeric_id_array", SN, failed("node identifier is invalid (ns '1', type '0', id '')"),
             int32_node({{"id", json::array({1001})}})),
        CASE("null_node_id", SN, failed("node identifier is invalid (ns '0', type '0', id '0')"),
             int32_node({{"ns", 0}, {"id", 0}})),
        CASE("string_id_empty", SN,
             failed("node identifier is invalid: option id is empty (ns '1', type '1')"),
             int32_node({{"type", 1}, {"id", ""}})),
        CASE("string_id_of_1_mib", SN, failed("node ns=1;s="),
             int32_node({{"type", 1}, {"id", mib}})),
        CASE("guid_malformed", SN,
             failed("node identifier is invalid (ns '1', type '2', id '7a3e1c52-9b0d')"),
             int32_node({{"type", 2}, {"id", "7a3e1c52-9b0d"}})),
        CASE("guid_of_1_mib", SN, failed("node identifier is invalid (ns '1', type '2', id '"),
             int32_node({{"type", 2}, {"id", mib}})),
        CASE("guid_unknown", SN,
             failed("node ns=1;g=00000000-0000-0000-0000-000000000001: cannot be read "
                    "(BadNodeIdUnknown)"),
             
             int32_node({{"type", 2}, {"id", "00000000-0000-0000-0000-000000000001"}})),
        CASE("bytestring_not_base64", SN,
             failed("node identifier is invalid (ns '1', type '3', id '!!!!')"),
             int32_node({{"type", 3}, {"id", "!!!!"}})),
        CASE("bytestring_empty", SN,
             failed("node identifier is invalid: option id is empty (ns '1', type '3')"),
             int32_node({{"type", 3}, {"id", ""}})),
        CASE("bytestring_of_1_mib", SN, failed("node ns=1;b="),
             int32_node({{"type", 3}, {"id", mib}})),
        CASE("object_node", SN, failed("node ns=1;i=1000: not a variable (node class Object)"),
             server_node_request(node("Demo"))),
        CASE("field_nested_1000_deep", SN, ok(text_of("Int32")),
             int32_node({{"deep", nested(1000)}}))),
    [](const auto &info) { return info.param.label; });

// test_value_group: its four entries, their elements and their sizes.
INSTANTIATE_TEST_SUITE_P(
    value_group, bad_input,
    testing::Values(
        CASE("sanity", G, ok(framed_int32_group(1)), group_request({})),
        CASE("group_array", G, failed("option group is missing (a table)"),
             group_request({{"group", json::array()}})),
        CASE("group_string", G, failed("option group is missing (a table)"),
             group_request({{"group", "g"}})),
        CASE("group_empty", G,
             failed("group option fail_mode must be 0 (none), 1 (any) or 2 (all)"),
             group_request({{"group", json::object()}})),
        CASE("group_values_table", G, ok("[]"),
             group_request({{"group_values", {{"v", group_value("n0")}}}})),
        CASE("group_values_string", G, ok("[]"), group_request({{"group_values", "n0"}})),
        // An element that is no table is no section: the call fails.
        CASE("group_values_of_texts", G, failed("option group_values, element 1: not a table"),
             group_request({{"group_values", json::array({"n0"})}})),
        CASE("group_values_of_arrays", G, failed("option group_values, element 1: not a table"),
             group_request({{"group_values", json::array({json::array()})}})),
        CASE("group_values_of_nulls", G, failed("option group_values, element 1: not a table"),
             group_request({{"group_values", json::array({nullptr})}})),
        CASE("servers_table", G,
             failed("option server_nodes, element 1: server_id 's1' names no server"), 
             group_request({{"servers", {{"s1", with(server(), {{"id", "s1"}})}}}})),
        CASE("servers_of_integers", G, failed("option servers, element 1: not a table"),
             group_request({{"servers", json::array({1})}})),
        CASE("server_id_integer", G, failed("option servers, element 1: option id is missing"),
             group_request({{"servers", json::array({with(server(), {{"id", json::array()}})})}})),
        CASE("server_nodes_table", G, ok("[]"), group_request({{"server_nodes", json::object()}})),
        CASE("server_nodes_of_texts", G, failed("option server_nodes, element 1: not a table"),
             group_request({{"server_nodes", json::array({"n0"})}})),
        CASE("value_names_no_node", G, ok("[]"),
             group_request({{"group_values", json::array({group_value("nothing")})}})),
        CASE("fail_mode_above_range", G,
             failed("group option fail_mode must be 0 (none), 1 (any) or 2 (all)"),
             group_table({{"fail_mode", 3}})),
        CASE("fail_mode_negative", G,
             failed("group option fail_mode must be 0 (none), 1 (any) or 2 (all)"),
             group_table({{"fail_mode", -1}})),
        CASE("fail_mode_wraps_32_bits", G,
             failed("group option fail_mode must be 0 (none), 1 (any) or 2 (all)"),
             group_table({{"fail_mode", 4294967297LL}})),
        CASE("fail_mode_decimal_text", G, ok(framed_int32_group(1)),
             group_table({{"fail_mode", "1"}})),
        CASE("scheduling_of_the_request_is_patched", G, ok(framed_int32_group(1)),
             group_table({{"scheduling_type", 7}, {"period", 0}, {"fail_store", 9}})),
        CASE("group_field_nested_1000_deep", G, ok(framed_int32_group(1)),
             group_table({{"deep", nested(1000)}})),
        CASE("value_field_nested_1000_deep", G, ok(framed_int32_group(1)),
             group_request({{"group_values",
                             json::array({with(group_value("n0"), {{"deep", nested(1000)}})})}})),
        CASE("values_10000", G, ok(framed_int32_group(10000)),
             patient(group_request({{"group_values", many_values(10000)}}))),
        CASE("nodes_10000", G, ok(framed_int32_group(10000)),
             patient(group_request(many_nodes(10000)))),
        CASE("values_10000_nobody_listens_fail_any", G, ok("FAILED"),
             with(group_table({{"fail_mode", 1}, {"fail_store", 1}}),
                  {{"servers",
                    json::array({with(server(), {{"id", "s1"}, {"url", env().nobody}})})},
                   {"group_values", many_values(10000)}})),
        // Texts beyond what one ubus message carries fail.
        CASE("prefix_of_1_mib", G,
             failed("the answer is more than one ubus message carries (1 MiB)"),
             group_table({{"prefix", mib}})),
        CASE("server_id_of_1_mib", G, ok(framed_int32_group(1)),
             [] {
                 // Two places have to change together, which with() cannot do without rebuilding
                 // both lists, so this case edits a finished request. The lambda is called on the
                 // spot and its result is the request.
                 json r = group_request({});
                 r["servers"][0]["id"] = mib;
                 // The node must name its server by the same 1 MiB text. If only the server's id
                 // were changed, the node's "s1" would name no server and the call would fail,
                 // where this case expects the ordinary answer.
                 r["server_nodes"][0]["server_id"] = mib;
                 return r;
             }())),
    [](const auto &info) { return info.param.label; });

// test_value: its three tables and its texts.
INSTANTIATE_TEST_SUITE_P(
    value, bad_input,
    testing::Values(
        CASE("sanity", V, ok("T=" + text_of("Int32") + ";"), value_request({})),
        // The value section is then empty: the value has no framing at all.
        CASE("group_value_missing", V, ok(text_of("Int32")),
             without(value_request({}), "group_value")),
        CASE("group_value_array", V, ok(text_of("Int32")),
             value_request({{"group_value", json::array({"T="})}})),
        CASE("server_missing", V, failed("option url is missing"),
             without(value_request({}), "server")),
        CASE("server_array", V, failed("option url is missing"),
             value_request({{"server", json::array({server()})}})),
        CASE("server_node_missing", V, failed("node identifier is invalid (ns '', type '', id '')"),
             without(value_request({}), "server_node")),
        CASE("server_node_empty", V, failed("node identifier is invalid (ns '', type '', id '')"),
             value_request({{"server_node", json::object()}})),
        CASE("server_node_string", V, failed("node identifier is invalid (ns '', type '', id '')"),
             value_request({{"server_node", "n0"}})),
        CASE("object_node", V, ok("n/a"), value_request({{"server_node", node("Demo")}})),
        CASE("prefix_integer", V, ok("5" + text_of("Int32") + ";"), framed_value({{"prefix", 5}})),
        CASE("prefix_table", V, ok(text_of("Int32") + ";"),
             framed_value({{"prefix", json::object()}})),
        CASE("prefix_of_1_mib", V,
             failed("the answer is more than one ubus message carries (1 MiB)"),
             framed_value({{"prefix", mib}})),
        CASE("prefix_of_half_a_mib", V, ok(mib.substr(0, mib.size() / 2) + text_of("Int32") + ";"),
             framed_value({{"prefix", mib.substr(0, mib.size() / 2)}})),
        CASE("replacement_of_1_mib", V,
             failed("the answer is more than one ubus message carries (1 MiB)"), 
             value_request(
                 {{"group_value", {{"replacement", mib}}}, {"server_node", node("Demo")}})),
        CASE("nobody_listens", V, ok("n/a"),
             value_request({{"server", with(server(), {{"url", env().nobody}})}})),
        CASE("ns_above_range", V,
             failed("node identifier is invalid (ns '65536', type '0', id '1001')"), 
             value_request({{"server_node", with(node("Int32"), {{"ns", 65536}})}})),
        CASE("timeout_zero", V, failed("option timeout must be 10 to 3600000 ms"),
             value_request({{"server", with(server(), {{"timeout", 0}})}}))),
    [](const auto &info) { return info.param.label; });

// ---- 16-bit integers, which JSON cannot give -----------------------------

// A message from JSON with one more field: a 16-bit integer in the named
// table (empty: at the top).
class message_with_int16 {
public:
    // Writes the message in two parts: everything that JSON can express goes through the JSON
    // parser, and the 16-bit field is added by hand at its place. An empty table name stands for
    // the top level; any other has to be a table of the request.
    message_with_int16(json request, const std::string &table, const char *name, int16_t value)
    {
        blob_buf_init(&buf_, 0);
        // The table is lifted out of the request and erased there, since it is written separately
        // below. Left in place, it would appear twice in the message, once without the 16-bit
        // field.
        json inner = table.empty() ? json::object() : request[table];
        if (!table.empty())
            request.erase(table);
        // The old field has to go from both levels, or the message would carry it twice, first in
        // the width JSON gave it. A field of that name at the top is dropped even if the 16-bit
        // one belongs in a table.
        request.erase(name);
        inner.erase(name);
        blobmsg_add_json_from_string(&buf_, request.dump().c_str());
        // What is added from here on lands inside the table until it is closed. That is why the
        // table's other fields and the 16-bit one follow directly.
        void *cookie = table.empty() ? nullptr : blobmsg_open_table(&buf_, table.c_str());
        if (!table.empty())
            blobmsg_add_json_from_string(&buf_, inner.dump().c_str());
        // The cast keeps the bits and changes only the type that libubox asks for: -1 is stored as
        // 0xFFFF and -32768 as 0x8000. Whether the plug-in reads them back as negative is what the
        // cases find out.
        blobmsg_add_u16(&buf_, name, static_cast<uint16_t>(value));
        // Closing sets the table's length and makes buf_.head the message's root again. Without
        // it, head() would hand out the open table and not the whole message.
        if (cookie)
            blobmsg_close_table(&buf_, cookie);
    }
    ~message_with_int16() { blob_buf_free(&buf_); }
    // A copy would hold the same buffer, and both destructors would free it.
    message_with_int16(const message_with_int16 &) = delete;
    message_with_int16 &operator=(const message_with_int16 &) = delete;
    // Points into the buffer, so it is good only as long as this object lives and must not outlast
    // the call it is passed to.
    struct blob_attr *head() const { return buf_.head; }

private:
    // The braces set it to zero, which blob_buf_init() depends on: it looks at the buffer pointer
    // and the size already in there to decide what to allocate.
    struct blob_buf buf_ {};
};

// Like bad_request, but the request is only the base: the field called name is taken out of it and
// put back as a 16-bit integer with the given value.
struct int16_case {
    std::string label;
    const char *method;
    json (*request)();
    // The table that holds the field, such as "server_node" for ns. Empty for the fields of
    // test_server, which stand at the top of the message.
    const char *table;
    const char *name;
    // Signed, so that the rows can show the number the plug-in should see; the message itself
    // holds only its 16 bits.
    int16_t value;
    answer expected;
};

std::ostream &operator<<(std::ostream &os, const int16_case &c)
{
    return os << c.label;
}

// A fixture of its own because its parameter differs from that of bad_input. The answers are still
// checked by the same function.
class int16_field : public testing::TestWithParam<int16_case> {};

// Passes a finished blobmsg message to the plug-in where the other cases pass JSON. The message is
// a local of the test and so outlives the call.
TEST_P(int16_field, is_read_as_a_signed_integer)
{
    const int16_case &c = GetParam();
    message_with_int16 msg(c.request(), c.table, c.name, c.value);
    expect_answer(loaded().call(c.method, msg.head()), c.expected);
}

// The lowest values tell signed from unsigned reading. Read as unsigned, -32768 would be 32768: a
// timeout inside 10 to 3600000 and a valid numeric id, so both cases would stop failing as
// expected. The highest value, 32767, is a valid timeout but no security mode.
INSTANTIATE_TEST_SUITE_P(
    cases, int16_field,
    testing::Values(
        int16_case{"timeout_in_range", S, server, "", "timeout", 1000, ok("OK")},
        int16_case{"timeout_int16_max", S, server, "", "timeout", INT16_MAX, ok("OK")},
        int16_case{"timeout_int16_min", S, server, "", "timeout", INT16_MIN,
                   failed("option timeout must be 10 to 3600000 ms")},
        int16_case{"identity_zero", S, server, "", "identity", 0, ok("OK")},
        int16_case{"security_mode_int16_max", S, server, "", "security_mode", INT16_MAX,
                   failed("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)")},
        // 0xFFFF is -1, not namespace 65535.
        int16_case{"ns_all_bits", SN, [] { return int32_node({}); }, "server_node", "ns", -1,
                   failed("node identifier is invalid (ns '-1', type '0', id '1001')")},
        int16_case{"ns_one", SN, [] { return int32_node({}); }, "server_node", "ns", 1,
                   ok(text_of("Int32"))},
        int16_case{"numeric_id_int16_min", SN, [] { return int32_node({}); }, "server_node", "id",
                   INT16_MIN, failed("node identifier is invalid (ns '1', type '0', id '-32768')")},
        int16_case{"fail_mode_int16_min", G, [] { return group_request({}); }, "group",
                   "fail_mode", INT16_MIN,
                   failed("group option fail_mode must be 0 (none), 1 (any) or 2 (all)")}),
    [](const auto &info) { return info.param.label; });

// ---- raw messages --------------------------------------------------------

using bytes = std::vector<uint8_t>;

// One blobmsg field laid out as on the wire: header, name header, value,
// padding. Cases then break what they want of it.
bytes field(int type, const std::string &name, const bytes &value)
{
    // The name header is two bytes of length, the name and its NUL, rounded up to a multiple of 4.
    // "url" takes 2 + 3 + 1 = 6 and so 8 bytes, "server" takes 9 and so 12, and an empty name
    // takes 3 and so 4.
    size_t hdr = (2 + name.size() + 1 + 3) & ~size_t(3);
    // Four bytes for the field's own header come before the name header. Filling with zeros
    // already supplies the name's NUL and the padding after it.
    bytes b(4 + hdr, 0);
    // The length of the name in two bytes, high byte first, and without the NUL. The name itself
    // then starts at byte 6.
    b[4] = static_cast<uint8_t>(name.size() >> 8);
    b[5] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), b.begin() + 6);
    b.insert(b.end(), value.begin(), value.end());
    // The header can only be written now that the size is known. The top bit marks the field as
    // extended, the type takes the seven bits below it, and the length, which counts this header
    // too, takes the low 24. A 4-byte INT32 called "timeout" gives 4 + 12 + 4 = 20 there. A field
    // of 16 MiB or more would run over into the type.
    put_be32(b, 0, 0x80000000u | (uint32_t(type) << 24) | uint32_t(b.size()));
    // Pads to a multiple of 4 so that the next field starts where a parser looks for it. It comes
    // after the header on purpose: the length does not count this padding.
    b.resize((b.size() + 3) & ~size_t(3), 0);
    return b;
}

// The NUL belongs to the value of a blobmsg string and counts in its length, so "ab" gives three
// bytes. A case that wants a string without one has to overwrite it afterwards.
bytes text_value(const std::string &s)
{
    bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Puts the parts end to end and adds nothing between them. Fields from field() are padded already,
// so the next header falls on a multiple of 4, while a loose tail such as two single bytes stays
// as short as it is.
bytes join(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The fields of a loopback server where nobody listens: whatever a parser
// takes from a broken message, it cannot lead anywhere else.
bytes server_fields()
{
    // The order matters to the cases that break single bytes: url comes first, so offset 0 is its
    // header, 4 and 5 its name length, 6 to 8 its name, 9 the NUL and 12 the start of its value.
    // The timeout is 0x1388, which is 5000 ms, written high byte first.
    return join({field(BLOBMSG_TYPE_STRING, "url", text_value(env().nobody)),
                 field(BLOBMSG_TYPE_INT32, "timeout", {0, 0, 0x13, 0x88}),
                 field(BLOBMSG_TYPE_INT32, "identity", {0, 0, 0, 0}),
                 field(BLOBMSG_TYPE_INT32, "security_mode", {0, 0, 0, 0})});
}

bytes server_table()
{
    // The header and the name "server" take 4 + 12 = 16 bytes, so the first inner field starts at
    // offset 16, where one of the cases changes its length.
    return field(BLOBMSG_TYPE_TABLE, "server", server_fields());
}

// Overwrites the length in the header at the given offset and leaves the bytes of the field as
// they are, so that the header claims more or less than is there. The new length must fit in 24
// bits, as it is put in without a mask.
bytes with_length(bytes b, size_t at, uint32_t raw_len)
{
    // Only the top byte, with the extended bit and the type, survives the mask in the next line.
    // The field thus remains what it was in all but its length.
    uint32_t head = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16;
    put_be32(b, at, (head & 0xff000000u) | raw_len);
    return b;
}

// Changes a single byte of a copy. The offset has to lie inside the message, since it is used
// unchecked.
bytes with_byte(bytes b, size_t at, uint8_t v)
{
    b[at] = v;
    return b;
}

// The same seed gives the same bytes on every run and every machine, so a random message that
// causes trouble can be met again.
bytes pseudo_random(uint32_t seed, size_t n)
{
    bytes b(n);
    for (auto &x : b) {
        // Unsigned arithmetic wraps at 2^32, which this generator relies on. The byte is taken
        // from bits 16 to 23, since the low bits of such a generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// No expected answer here, unlike in the other tables: all of these messages must be refused in
// the same words, which the test itself holds.
struct raw_case {
    std::string label;
    // Called in the test, because the payloads ask env() for the port where nobody listens.
    bytes (*payload)();
};

std::ostream &operator<<(std::ostream &os, const raw_case &c)
{
    return os << c.label;
}

// The offsets refer to the layout in server_fields() and field(). A length of 3 is less than the
// header it stands in, and 4 leaves no room for a name. Writing 'X' over byte 9 removes the NUL
// after "url", and 0xFFFF in bytes 4 and 5 makes the name 65535 bytes long. Changing byte 0 to
// 0x03 clears the extended bit and keeps the string type. The short integers have a correct length
// for their bytes, but too few bytes for their type.
const raw_case raw_cases[] = {
    {"length_past_the_end", [] { return with_length(server_fields(), 0, 4096); }},
    {"length_below_the_header", [] { return with_length(server_fields(), 0, 3); }},
    {"length_of_the_header_alone", [] { return with_length(server_fields(), 0, 4); }},
    {"length_zero", [] { return with_length(server_fields(), 0, 0); }},
    {"name_without_nul", [] { return with_byte(server_fields(), 9, 'X'); }},
    {"name_length_past_the_field",
     [] { return with_byte(with_byte(server_fields(), 4, 0xff), 5, 0xff); }},
    {"string_without_nul",
     [] {
         bytes url = field(BLOBMSG_TYPE_STRING, "url", text_value(env().nobody));
         // The value of "url" starts at 4 + 8 = 12. The padding is overwritten as well, or its
         // zeros could still end the text; now no zero byte follows the value, and a search for
         // one would run past the end of the message.
         std::fill(url.begin() + 12, url.end(), 'a');  // value and padding
         return url;
     }},
    {"int32_of_three_bytes", [] { return field(BLOBMSG_TYPE_INT32, "timeout", {0, 0x13, 0x88}); }},
    {"int64_of_four_bytes",
     [] { return field(BLOBMSG_TYPE_INT64, "timeout", {0, 0, 0x13, 0x88}); }},
    {"int16_of_one_byte", [] { return field(BLOBMSG_TYPE_INT16, "identity", {0}); }},
    {"unknown_type", [] { return field(9, "url", text_value(env().nobody)); }},
    {"field_not_extended", [] { return with_byte(server_fields(), 0, 0x03); }},
    {"table_past_the_end", [] { return with_length(server_table(), 0, 4096); }},
    {"inner_field_past_its_table",
     [] {
         bytes t = server_table();
         // Room behind the table, so that the false length still ends inside the message. A check
         // against the end of the message alone would let it pass.
         bytes pad = field(BLOBMSG_TYPE_STRING, "pad", text_value(mib.substr(0, 300)));
         // Offset 16 is the url field inside the table. It now claims 200 bytes, more than the
         // fields of the table take up together, and reaches into pad. Only a parser that holds an
         // inner field to the end of its own table refuses this.
         return join({with_length(t, 16, 200), pad});
     }},
    {"unnamed_field_in_a_table",
     [] {
         // A valid field in all but its empty name. Elements of a blobmsg array have none, but in
         // a table a field without a name is not well formed.
         bytes unnamed = field(BLOBMSG_TYPE_STRING, "", text_value("x"));
         return field(BLOBMSG_TYPE_TABLE, "server", unnamed);
     }},
    {"truncated_nesting",
     [] {
         // A table in a table. Its lengths are set before the cut and stay as they were, so the
         // outer table, the inner one and the last field all claim eight bytes that are gone.
         bytes t = field(BLOBMSG_TYPE_TABLE, "server", server_table());
         // Eight bytes take away the last field's 4-byte value and the end of its name, so the
         // field breaks off within its name header.
         t.resize(t.size() - 8);
         return t;
     }},
    {"tail_of_two_bytes", [] { return join({server_fields(), {0x80, 0x03}}); }},
    {"random_bytes_1", [] { return pseudo_random(1, 256); }},
    {"random_bytes_2", [] { return pseudo_random(2, 1024); }},
    {"random_extended_headers",
     [] {
         bytes b = pseudo_random(3, 512);
         // Sets the top bit at byte 0 and at each sixteenth byte after it. The first header then
         // counts as extended, and the parser goes on to its random length and name instead of
         // refusing the message at the first bit.
         for (size_t i = 0; i < b.size(); i += 16)
             b[i] |= 0x80;
         return b;
     }},
};

// A root attribute holding payload, in memory of exactly its length, so
// that a read past the end is a read past the allocation.
class raw_message {
public:
    // root_bits: the header's extended bit and id, none for a plain root.
    explicit raw_message(const bytes &payload, uint32_t root_bits = 0)
        : mem_(new uint8_t[4 + payload.size()])
    {
        // The root has a 4-byte header of its own, and its length counts these four bytes: a
        // payload of 256 bytes gives 260. The length is honest, so what is wrong with a message
        // lies in the payload or in root_bits.
        bytes header(4);
        put_be32(header, 0, root_bits | static_cast<uint32_t>(4 + payload.size()));
        std::copy(header.begin(), header.end(), mem_.get());
        std::copy(payload.begin(), payload.end(), mem_.get() + 4);
    }
    // The attribute is the start of the allocation itself, not a copy, and so belongs to this
    // object. It stays valid until the object goes.
    struct blob_attr *head() const { return reinterpret_cast<struct blob_attr *>(mem_.get()); }

private:
    // An exact heap block and not a vector, which may hold spare room behind its end where a read
    // too far would go unnoticed. It also makes the class impossible to copy.
    std::unique_ptr<uint8_t[]> mem_;
};

class raw_bytes : public testing::TestWithParam<raw_case> {};

// Each broken message goes to all six methods, including those that would not look at the field it
// breaks. The refusal is thus expected for the message as a whole, before a method reads its
// options.
TEST_P(raw_bytes, are_refused_safely_by_every_method)
{
    // One message for all the calls, so the methods see the same bytes at the same address.
    raw_message msg(GetParam().payload());
    for (const char *method : {S, SN, G, V, LE, BN}) {
        // Adds the method's name to a failure. The checks are in expect_answer(), whose own lines
        // would not tell which of the six calls went wrong.
        SCOPED_TRACE(method);
        expect_answer(loaded().call(method, msg.head()),
                      failed("the request is no well-formed message"));
    }
}

// No message at all is another case than a broken one: there the caller gets a reply with an error
// and status 0, here status 1 and no reply. That is why expect_answer() cannot be used.
TEST(no_message, gets_status_1_and_no_reply_from_every_method)
{
    for (const char *method : {S, SN, G, V, LE, BN}) {
        test_plugin::call_result r = loaded().call(method, nullptr);
        EXPECT_EQ(r.status, 1) << method;
        EXPECT_TRUE(r.replies.empty()) << method;
        // With no reply to carry an error, the log is the one place left where the cause can be
        // seen.
        EXPECT_NE(r.log.find("invalid arguments"), std::string::npos) << method;
    }
}

// The root itself is something else: a named table field, or of another id.
TEST(raw_root, of_another_kind_is_refused_safely_by_every_method)
{
    bytes table = server_table();
    // The table's own header is cut off and raw_message writes an equal one as the root: extended,
    // of type table, with the name "server" at the start of the payload. The root is then a named
    // field, where the other raw messages have a plain root with the fields directly behind it.
    raw_message extended(bytes(table.begin() + 4, table.end()),
                         0x80000000u | uint32_t(BLOBMSG_TYPE_TABLE) << 24);
    // Here the payload is in perfect order and only the root's id differs. The extended bit stays
    // clear, so this root is plain but not of id 0.
    raw_message other_id(server_fields(), uint32_t(BLOBMSG_TYPE_INT32) << 24);
    // Goes over pointers because a braced list copies its elements, and a raw_message cannot be
    // copied.
    for (const raw_message *msg : {&extended, &other_id}) {
        for (const char *method : {S, SN, G, V, LE, BN}) {
            SCOPED_TRACE(method);
            // Only an error is asked for, not a particular reason. Whatever fields a method still
            // finds in such a message, the one server it can learn of is the loopback port where
            // nobody listens, so no call may end in an ok answer.
            expect_answer(loaded().call(method, msg->head()), failed_as_parsed());
        }
    }
}

// list_endpoints takes url and timeout as test_server does and nothing else;
// browse_node the tables of test_server_node, its node being optional.
INSTANTIATE_TEST_SUITE_P(
    discovery_fields, bad_input,
    testing::Values(
        CASE("endpoints_sanity", LE, ok("OK"), without(without(server(), "identity"), "security_mode")),
        CASE("endpoints_ignore_other_options", LE, ok("OK"),
             with(server(), {{"identity", 1}, {"security_mode", 7}, {"tcl", "not a list"},
                             {"certificate", env().missing}})),
        CASE("endpoints_url_missing", LE, failed("option url is missing"),
             without(server(), "url")),
        CASE("endpoints_url_int32", LE,
             failed("option url '4840' is no opc.tcp://HOST:PORT address "
                    "(BadTcpEndpointUrlInvalid)"),
             with(server(), {{"url", 4840}})),
        CASE("endpoints_url_of_1_mib", LE, failed("aaaa failed (BadDecodingError)"),
             with(server(), {{"url", env().server->url() + "/" + mib}})),
        CASE("endpoints_url_nobody_listens", LE,
             failed("refused or closed (BadConnectionRejected)"),
             with(server(), {{"url", env().nobody}})),
        CASE("endpoints_timeout_decimal_text", LE, ok("OK"), with(server(), {{"timeout", "5000"}})),
        CASE("endpoints_timeout_missing", LE, failed("option timeout must be 10 to 3600000 ms"),
             without(server(), "timeout")),
        CASE("endpoints_timeout_below_range", LE, failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", 9}})),
        CASE("endpoints_timeout_wraps_32_bits", LE,
             failed("option timeout must be 10 to 3600000 ms"),
             with(server(), {{"timeout", 4294972296LL}})),
        CASE("endpoints_nested_deeply", LE, failed("option timeout must be 10 to 3600000 ms"),
             with(nested(200), {{"url", 1}})),
        CASE("browse_sanity", BN, ok("OK"), json{{"server", server()}}),
        CASE("browse_a_folder", BN, ok("OK"), server_node_request(node("Demo"))),
        CASE("browse_a_variable", BN, ok("OK"), server_node_request(node("Int32"))),
        CASE("browse_server_missing", BN, failed("option url is missing"),
             json{{"server_node", node("Demo")}}),
        CASE("browse_server_array", BN, failed("option url is missing"),
             json{{"server", json::array({server()})}}),
        CASE("browse_server_timeout_above_range", BN,
             failed("option timeout must be 10 to 3600000 ms"), 
             json{{"server", with(server(), {{"timeout", 3600001}})}}),
        CASE("browse_server_identity_without_username", BN,
             failed("option username is missing (identity 1 logs in with a user name)"), 
             json{{"server", with(server(), {{"identity", 1}})}}),
        // A field of the wrong type counts as absent: the Objects folder.
        CASE("browse_node_array", BN, ok("OK"),
             json{{"server", server()}, {"server_node", json::array({node("Demo")})}}),
        CASE("browse_node_unknown", BN,
             failed("node ns=1;i=999999: cannot be browsed (BadNodeIdUnknown)"), 
             server_node_request(with(node("Demo"), {{"id", "999999"}}))),
        CASE("browse_node_type_above_range", BN,
             failed("node identifier is invalid (ns '1', type '4', id '1000')"), 
             server_node_request(with(node("Demo"), {{"type", 4}}))),
        CASE("browse_node_id_missing", BN,
             failed("node identifier is invalid (ns '1', type '0', id '')"),
             server_node_request(without(node("Demo"), "id"))),
        CASE("browse_node_guid_invalid", BN,
             failed("node identifier is invalid (ns '1', type '2', id 'not-a-guid')"), 
             server_node_request(with(node("Demo"), {{"type", 2}, {"id", "not-a-guid"}}))),
        CASE("browse_first_negative", BN,
             failed("option first must be 0 to 100000 (the index of the first child to answer)"),
             json{{"server", server()}, {"first", -1}}),
        CASE("browse_first_above_range", BN,
             failed("option first must be 0 to 100000 (the index of the first child to answer)"),
             json{{"server", server()}, {"first", 100001}}),
        CASE("browse_first_no_number", BN,
             failed("option first must be 0 to 100000 (the index of the first child to answer)"),
             json{{"server", server()}, {"first", "1e3"}}),
        CASE("browse_first_table", BN,
             failed("option first must be 0 to 100000 (the index of the first child to answer)"),
             json{{"server", server()}, {"first", json::object()}}),
        CASE("browse_first_past_the_children", BN, ok("OK"),
             json{{"server", server()}, {"first", 100000}}),
        CASE("browse_node_nested_deeply", BN,
             failed("node identifier is invalid (ns '', type '', id '')"), 
             json{{"server", server()}, {"server_node", nested(200)}})),
    [](const auto &info) { return info.param.label; });

// Takes in the whole array, so a new row in raw_cases becomes a test without a change here. The
// label is the test's name and follows the same rules as in the other tables: letters, digits and
// underscores, and no label twice.
INSTANTIATE_TEST_SUITE_P(cases, raw_bytes, testing::ValuesIn(raw_cases),
                         [](const auto &info) { return info.param.label; });

}  // namespace
