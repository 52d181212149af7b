// The reason that a reply gives for each kind of failure, through the
// plug-in and rpc-host against the demo server: what failed and why, in
// the admin's words, never a password, key or file content, under 200
// characters; calls that fully succeed give none.
#include "identity/certificate_facts.h"

#include "support/certs.h"
#include "support/identity_folder.h"
#include "support/e2e.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

#include <open62541/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// The account that each demo server started with --user knows, and that the user name cases log in
// with. It is a plain pointer, so joining it with a colon and the password needs one side wrapped
// in std::string first.
const char *const user_name = "operator";
// Searched for in each reason that a failing case gives. The cases that send it in their request
// are the ones that could let it slip into the text.
const char *const password = "Pw-reason-4e1d";

// The servers and files that the cases share, built once per process by env(). Cases only read
// from it: a change made by one would show in the cases that run after it.
struct environment {
    // Takes anonymous and user name logins and has a certificate, so the same server serves
    // security mode 0 and the secure modes. It is the default target of server().
    std::unique_ptr<e2e::demo_server> server;
    // Target of the case no_answer, which sets a timeout of 1000 ms in place of the 3000 of
    // server() and expects that same number in the reason.
    std::unique_ptr<silent_server> silent;
    // Only the None mode; secure, trusting only another client; secure,
    // without anonymous logins and taking passwords over None only encrypted.
    std::unique_ptr<e2e::demo_server> none_only, picky, no_anonymous;
    // A pair that has nothing to do with the suites' client pair. Its certificate is the one picky
    // trusts and a wrong entry for tcl; its key is the wrong half beside the client's certificate.
    test_certs::cert_pair other;
    // Holds the unusable files. Their paths go into requests, and option identity_dir is made from
    // it as well, so the folder has to exist for as long as cases run.
    test_fs::temp_dir files;

    // The order matters in two places: other is made before picky, whose command line names its
    // certificate, and the damaged_identity folder before the files put into it.
    environment()
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        other = test_certs::make_certificate("reasons_other", "urn:opcua-client-test:other");
        // The command line common to the servers with a certificate. The servers below that need
        // more options extend a copy, so that --trust does not reach no_anonymous, nor
        // --no-anonymous the others.
        const std::vector<std::string> secure_server = {
            "--user", std::string(user_name) + ":" + password, "--certificate",
            certs.server.certificate, "--key", certs.server.key};
        server = std::make_unique<e2e::demo_server>(secure_server);
        silent = std::make_unique<silent_server>();
        none_only = std::make_unique<e2e::demo_server>();
        std::vector<std::string> options = secure_server;
        options.insert(options.end(), {"--trust", other.certificate});
        picky = std::make_unique<e2e::demo_server>(options);
        // Assigned anew instead of extended: the list still holds the --trust option of picky at
        // this point.
        options = secure_server;
        options.insert(options.end(), {"--no-anonymous", "--encrypted-password"});
        no_anonymous = std::make_unique<e2e::demo_server>(options);
        // One file for four roles: as key, as certificate, as entry of tcl and as identity folder.
        // Its text is what the test looks for in the reasons to see that no file content is
        // quoted.
        files.write("not_a_key", "no key at all");
        // A router identity whose certificate is damaged.
        std::filesystem::create_directory(files.at("damaged_identity"));
        // The key is a real one, so that the certificate beside it is the single thing wrong with
        // this identity and the reason has to name the certificate.
        std::filesystem::copy_file(certs.client.key, files.at("damaged_identity/key.der"));
        // copy_file carries over the permissions of the source file, whatever they are. This
        // replaces them with read and write for the owner alone.
        std::filesystem::permissions(files.at("damaged_identity/key.der"),
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
        files.write("damaged_identity/certificate.der", "no certificate at all");
    }
};

// Built on the first call and kept until the process ends. The requests in the table of cases call
// it from inside their lambdas, so listing the tests starts no server; the first case that runs
// does.
environment &env()
{
    static environment e;
    return e;
}

std::string url()
{
    return env().server->url();
}

// A secure server with the user that answers every ActivateSession with
// `status`, started on first use: one case needs one of them.
std::string refusing_url(UA_StatusCode status)
{
    // Keyed by status code, so cases that expect the same refusal share a server when they run in
    // one process.
    static std::map<UA_StatusCode, std::unique_ptr<e2e::demo_server>> servers;
    // operator[] adds an empty pointer for a status not seen before. Being a reference, s fills
    // that very entry, and the next call with the same status finds the server running.
    std::unique_ptr<e2e::demo_server> &s = servers[status];
    if (!s) {
        const test_certs::cert_set &certs = test_certs::certificates();
        // The status is passed as a decimal number, since UA_StatusCode is an unsigned integer and
        // to_string prints it so.
        s = std::make_unique<e2e::demo_server>(std::vector<std::string>{
            "--user", std::string(user_name) + ":" + password, "--certificate",
            certs.server.certificate, "--key", certs.server.key, "--refuse-login", std::to_string(status)});
    }
    return s->url();
}

// The server table of a request: anonymous login (identity 0) and no security (security_mode 0)
// unless changes say otherwise. A case names just what it is about: server({{"timeout", 5}}) keeps
// the url, identity and mode and fails on the timeout alone.
json server(const json &changes = json::object())
{
    json s = {{"url", url()}, {"timeout", 3000}, {"identity", 0}, {"security_mode", 0}};
    // update overwrites a key that is there and adds one that is not, but cannot remove one. A
    // case that needs an option to be absent, such as url_missing, erases it afterwards.
    s.update(changes);
    return s;
}

// Security mode 2 with the suites' client pair, trusting the certificate of the secure demo
// servers. As it stands the request connects, so a failure comes from the changes of the case.
json secure(const json &changes = json::object())
{
    const test_certs::cert_set &certs = test_certs::certificates();
    json s = server({{"security_mode", 2},
                     {"certificate", certs.client.certificate},
                     {"key", certs.client.key},
                     {"application_uri", test_certs::client_uri},
                     {"tcl", json::array({certs.server.certificate})}});
    // Applied last, so that a case can override the security options too. Each value is replaced
    // whole: {"tcl", json::array()} leaves an empty trust list, and {"key", ""} leaves the option
    // present but empty.
    s.update(changes);
    return s;
}

// Secure, with neither certificate nor key: the router's own identity.
json router_secure(const json &changes = json::object())
{
    // Leaving certificate and key out altogether is what selects the router's identity. Giving one
    // of the two is an error again, which router_identity_with_a_key_alone shows by adding the
    // key.
    json s = server({{"security_mode", 2},
                     {"application_uri", ""},
                     {"tcl", json::array({test_certs::certificates().server.certificate})}});
    s.update(changes);
    return s;
}

// The SHA-1 of the router's identity certificate of the suites, in hex.
std::string router_thumbprint()
{
    // Runs while the table of cases is built, since its result is part of an expected text and not
    // of a request. The identity folder must therefore be usable before the first test starts.
    std::ifstream in(test_identity::folder() + "/certificate.der", std::ios::binary);
    // The braces keep this from being read as the declaration of a function. The
    // default-constructed iterator marks the end of the stream, so the whole file is taken.
    const byte_string der{std::istreambuf_iterator<char>(in), {}};
    return utl_sha1_hex(ua_view(der));
}

// A node identifier in namespace 1. Type "1" is a string identifier: node("1", "Demo.Nothing")
// appears in reasons as ns=1;s=Demo.Nothing. Numbers are passed as text here, and type "7" serves
// as an invalid one.
json node(const std::string &type, const std::string &id)
{
    return {{"ns", "1"}, {"type", type}, {"id", id}};
}

// The default server is evaluated at each call, not once, so it is the running server's URL that
// goes in.
json node_request(const json &n, const json &s = server())
{
    return {{"server", s}, {"server_node", n}};
}

// A single value with a replacement. Because of the replacement a failed read still answers error
// 0, and the reason is what tells that the value shown was not read.
json value_request(const json &n)
{
    return {{"group_value", {{"name", "v"}, {"replacement", "n/a"}}},
            {"server", server()},
            {"server_node", n}};
}

// Two values in a fixed order, 'good' then 'bad', on which the expected counts rest: fail mode 1
// (any) stops at value 2 of 2, mode 0 replaces 1 of 2. Values point to nodes by node_id and nodes
// to servers by id, so the helpers below break one such link at a time.
json group_request(int fail_mode)
{
    json s = server();
    s["id"] = "s";
    // Both identifiers are well formed, so both nodes load. 'bad' fails later, when it is read,
    // which separates it from the values that are left out at loading.
    json good = node("0", "1001"), bad = node("1", "Demo.Nothing");
    good["node_id"] = "good";
    good["server_id"] = "s";
    bad["node_id"] = "bad";
    bad["server_id"] = "s";
    return {{"group", {{"fail_mode", fail_mode}, {"fail_store", 1}, {"replacement", "DOWN"}}},
            {"servers", json::array({s})},
            {"server_nodes", json::array({good, bad})},
            {"group_values", json::array({json{{"name", "good"}, {"server_node", "good"}},
                                          json{{"name", "bad"}, {"server_node", "bad"},
                                               {"replacement", "?"}}})}};
}

// The group of group_request with its failing value first.
json group_failing_first()
{
    // With 'bad' in front the same fail mode stops at value 1 of 2, which shows that the count is
    // the place of the failure and not the size of the group.
    json r = group_request(1);
    std::swap(r["group_values"][0], r["group_values"][1]);
    return r;
}

// The group of group_request with its failing value alone.
json group_of_bad_alone(int fail_mode)
{
    json r = group_request(fail_mode);
    // Removes 'good' by its index. One value remains and fails, so fail mode all is met and the
    // reason counts 1 of 1.
    r["group_values"].erase(0);
    return r;
}

// The group of group_request with a value 'lost' that names a node the
// request does not have: the loader leaves it out.
json group_leaving_out(int fail_mode)
{
    json r = group_request(fail_mode);
    // Put at the end and left out at loading, so the numbering of the others stays: 'bad' is still
    // value 2 of 2, and 'lost' is reported apart as 1 value left out.
    r["group_values"].push_back({{"name", "lost"}, {"server_node", "nX"}});
    return r;
}

// The group of group_request with a second server whose timeout is out of
// range, and a value 'late' on its node: loading notes the server first.
json group_with_unloadable_server()
{
    json r = group_request(1);
    // 5 ms is below the least timeout of 10 ms, so this server does not load. Its URL is that of
    // the working server, which leaves the timeout as the one fault.
    json s2 = server({{"timeout", 5}});
    s2["id"] = "s2";
    // The same node that 'good' reads without trouble, so 'late' is lost because of its server and
    // not because of its node.
    json n2 = node("0", "1001");
    n2["node_id"] = "n2";
    n2["server_id"] = "s2";
    r["servers"].push_back(s2);
    r["server_nodes"].push_back(n2);
    // In front of the others on purpose: the request holds 'late', 'good', 'bad', yet 'bad' must
    // be reported as value 2 of 2. Values left out do not count, and the earlier loading error
    // must not be given as the cause of the failure.
    r["group_values"].insert(r["group_values"].begin(), json{{"name", "late"}, {"server_node", "n2"}});
    return r;
}

// The group of group_with_unloadable_server with its value 'late' alone.
json group_only_on_unloadable_server()
{
    json r = group_with_unloadable_server();
    // Relies on 'late' being the first value. The new array holds a copy of it before the old one
    // is replaced.
    r["group_values"] = json::array({r["group_values"][0]});
    return r;
}

// Every value left out: the text is the group's prefix and postfix alone.
json group_of_nothing()
{
    // The call still answers error 0, as no value failed to be read; only the reason tells that
    // the text has no value in it.
    json r = group_request(1);
    r["group"]["prefix"] = "[";
    r["group"]["postfix"] = "]";
    r["group_values"] = json::array({json{{"name", "lost"}, {"server_node", "nX"}}});
    return r;
}

// Replaces whole top-level tables of the group request. Changing a single field inside one, such
// as a server_id, cannot be done this way; those cases edit the request in a lambda.
json group_with(const json &changes)
{
    json request = group_request(1);
    request.update(changes);
    return request;
}

// A text of n euro signs, three bytes each: every cut at a byte count falls
// inside one unless it is cut where a character ends.
std::string euros(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += "\xe2\x82\xac";
    return text;
}

// One row of the table. CASE and CASE_IN fill the fields by position, so a field added or moved
// here has to be matched in both macros.
struct reason_case {
    std::string label;
    std::string method;
    // A plain function pointer, called by the test and not when the table is built. The lambdas
    // behind it can capture nothing, so requests get their data from env() and the other functions
    // of this file.
    json (*request)();
    int error;                 // the reply's "error"
    // A part of the reason, not the whole of it, so a case can leave out what varies, such as the
    // path of a temporary folder.
    std::string reason_holds;  // empty: no reason at all
    std::string identity_dir;  // option identity_dir: that file of env().files; empty: the tests' own
};

// The case's label in ctest's list, in place of its bytes.
void PrintTo(const reason_case &c, std::ostream *os)
{
    *os << c.label;
}

// Empty, as the cases keep their shared state in env(); it exists to give the tests their
// parameter.
class reasons : public testing::TestWithParam<reason_case> {};

// Builds the request, makes one call and checks the reply's error, then the reason. For the
// failures it also checks what holds for all of them: the length, and that neither the password
// nor the file's text is in it.
TEST_P(reasons, say_what_failed_and_why)
{
    const reason_case &c = GetParam();
    e2e::call_options options;
    // Left at the default of call_options otherwise, which is the identity that router_thumbprint
    // reads.
    if (!c.identity_dir.empty())
        options.identity_dir = env().files.at(c.identity_dir);
    e2e::call_result r = e2e::call(c.method, c.request(), options);
    // These two stop the case at once. Without a reply there is nothing to compare, and value()
    // below throws on JSON that is not an object.
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.reply.is_object()) << r.out;
    // The default of -1 is an error no case expects, so a reply without the field fails here and
    // is not taken for success.
    EXPECT_EQ(r.reply.value("error", -1), c.error) << r.out;
    // Needs its own branch: an empty text is found in any string, so the search below would pass
    // even if a successful call gave a reason.
    if (c.reason_holds.empty()) {
        EXPECT_EQ(r.reason, "") << r.out;
        return;
    }
    EXPECT_NE(r.reason.find(c.reason_holds), std::string::npos) << r.out;
    // size() counts bytes, not characters, so the cases with euro signs are held to 200 bytes.
    EXPECT_LT(r.reason.size(), 200u);
    EXPECT_EQ(r.reason.find(password), std::string::npos) << r.reason;
    EXPECT_EQ(r.reason.find("no key at all"), std::string::npos) << r.reason;
}

// The request comes last and as variable arguments because its braces hold commas, which the
// preprocessor would take for further arguments. It is wrapped in a lambda and runs within the
// test, whereas the expected text is evaluated when the table is built. The parentheses of
// json(...) matter too: braces could wrap the request in an array.
#define CASE(label, method, error, holds, ...) \
    reason_case { label, method, [] { return json(__VA_ARGS__); }, error, holds, "" }
// The same with option identity_dir naming the file dir of env().files.
#define CASE_IN(dir, label, method, error, holds, ...) \
    reason_case { label, method, [] { return json(__VA_ARGS__); }, error, holds, dir }

// Connection and node tests answer error 1 when they fail. Values and groups answer 0 with a
// reason once the request has loaded, and 1 when a table of the request is itself unusable. Labels
// become test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, reasons,
    testing::Values(
        CASE("success_gives_none", "test_server", 0, "", server()),
        CASE("url_missing", "test_server", 1, "option url is missing",
             [] { json s = server(); s.erase("url"); return s; }()),
        CASE("timeout_out_of_range", "test_server", 1, "option timeout must be 10 to 3600000 ms",
             server({{"timeout", 5}})),
        CASE("username_missing", "test_server", 1, "option username is missing",
             server({{"identity", 1}, {"password", password}})),
        CASE("certificate_missing_file", "test_server", 1,
             "option certificate: file cannot be used (no such file)",
             secure({{"certificate", "/nonexistent/cert.der"}})),
        CASE("key_is_a_folder", "test_server", 1,
             "option key: file cannot be used (not a regular file)", secure({{"key", "/tmp"}})),
        CASE("key_is_no_key", "test_server", 1, "options certificate and key: the stack cannot",
             secure({{"key", env().files.at("not_a_key")}})),
        CASE("connection_refused", "test_server", 1, "refused or closed",
             server({{"url", e2e::unused_url()}})),
        CASE("no_answer", "test_server", 1, "within 1000 ms",
             server({{"url", env().silent->url()}, {"timeout", 1000}})),
        CASE("server_certificate_not_trusted", "test_server", 1, "add it to option tcl",
             secure({{"tcl", json::array()}})),
        CASE("password_rejected", "test_server", 1, "user name or password rejected",
             server({{"identity", 1}, {"username", user_name}, {"password", "wrong"},
                     {"security_mode", 2}, {"certificate", test_certs::certificates().client.certificate},
                     {"key", test_certs::certificates().client.key},
                     {"application_uri", test_certs::client_uri},
                     {"tcl", json::array({test_certs::certificates().server.certificate})}})),
        // The server refuses the login itself, each way it may: the reason
        // tells an anonymous login from a user name's.
        CASE("anonymous_login_rejected", "test_server", 1,
             "the server refused the anonymous login (BadIdentityTokenRejected)",
             server({{"url", refusing_url(UA_STATUSCODE_BADIDENTITYTOKENREJECTED)}})),
        CASE("anonymous_login_invalid", "test_server", 1,
             "the server refused the anonymous login (BadIdentityTokenInvalid)",
             server({{"url", refusing_url(UA_STATUSCODE_BADIDENTITYTOKENINVALID)}})),
        CASE("anonymous_login_denied", "test_server", 1,
             "the server refused the anonymous login (BadUserAccessDenied)",
             server({{"url", refusing_url(UA_STATUSCODE_BADUSERACCESSDENIED)}})),
        CASE("user_name_login_rejected", "test_server", 1,
             "the server refused the user name login (BadIdentityTokenRejected)",
             server({{"url", refusing_url(UA_STATUSCODE_BADIDENTITYTOKENREJECTED)}, {"identity", 1},
                     {"username", user_name}, {"password", password}})),
        CASE("user_name_login_invalid", "test_server", 1,
             "user name or password rejected (BadIdentityTokenInvalid)",
             server({{"url", refusing_url(UA_STATUSCODE_BADIDENTITYTOKENINVALID)}, {"identity", 1},
                     {"username", user_name}, {"password", password}})),
        CASE("user_name_login_denied", "test_server", 1,
             "user name or password rejected (BadUserAccessDenied)",
             server({{"url", refusing_url(UA_STATUSCODE_BADUSERACCESSDENIED)}, {"identity", 1},
                     {"username", user_name}, {"password", password}})),
        CASE("user_name_login_rejected_over_sign_and_encrypt", "test_server", 1,
             "the server refused the user name login (BadIdentityTokenRejected)",
             secure({{"url", refusing_url(UA_STATUSCODE_BADIDENTITYTOKENREJECTED)}, {"identity", 1},
                     {"username", user_name}, {"password", password}})),
        CASE("node_unknown", "test_server_node", 1,
             "node ns=1;s=Demo.Nothing: cannot be read (BadNodeIdUnknown)",
             node_request(node("1", "Demo.Nothing"))),
        CASE("node_not_a_variable", "test_server_node", 1, "not a variable (node class Object)",
             node_request(node("0", "1002"))),
        CASE("data_type_not_supported", "test_server_node", 1, "is not supported",
             node_request(node("1", "Demo.Range"))),
        CASE("node_id_invalid", "test_server_node", 1, "node identifier is invalid",
             node_request(node("7", "x"))),
        CASE("value_replaced", "test_value", 0, "replacement shown: node ns=1;s=Demo.Nothing",
             value_request(node("1", "Demo.Nothing"))),
        CASE("group_fails_any", "test_value_group", 0,
             "group failed (fail mode any, stopped at value 2 of 2): value 'bad'", group_request(1)),
        CASE("group_fails_any_before_checking_the_rest", "test_value_group", 0,
             "group failed (fail mode any, stopped at value 1 of 2): value 'bad'",
             group_failing_first()),
        CASE("group_fails_all", "test_value_group", 0,
             "group failed (fail mode all, 1 of 1 values failed): value 'bad'",
             group_of_bad_alone(2)),
        CASE("group_replaces_one", "test_value_group", 0,
             "1 of 2 values failed, replacements shown: value 'bad': node ns=1;s=Demo.Nothing",
             group_request(0)),
        CASE("group_blames_the_value_that_failed", "test_value_group", 0,
             "group failed (fail mode any, stopped at value 2 of 2): value 'bad': node "
             "ns=1;s=Demo.Nothing: cannot be read (BadNodeIdUnknown); 1 value left out at "
             "loading, the first: value 'lost'",
             group_leaving_out(1)),
        CASE("group_of_replacements_counts_what_was_left_out", "test_value_group", 0,
             "1 of 2 values failed, replacements shown: value 'bad': node ns=1;s=Demo.Nothing: "
             "cannot be read (BadNodeIdUnknown); 1 value left out at loading",
             group_leaving_out(0)),
        CASE("group_is_not_blamed_for_a_server_that_did_not_load", "test_value_group", 0,
             "value 2 of 2): value 'bad': node ns=1;s=Demo.Nothing: cannot be read "
             "(BadNodeIdUnknown); 1 value left out at loading, the first: value 'late'",
             group_with_unloadable_server()),
        CASE("group_of_nothing_says_so", "test_value_group", 0,
             "no value read; 1 value left out at loading, the first: value 'lost': value names "
             "server node 'nX', which is not there",
             group_of_nothing()),
        CASE("group_of_nothing_names_the_server_that_did_not_load", "test_value_group", 0,
             "no value read; 1 value left out at loading, the first: value 'late': value names "
             "server node 'n2', whose server 's2' did not load",
             group_only_on_unloadable_server()),
        // No fitting endpoint, told apart from a refused login.
        CASE("secure_mode_against_none_only", "test_server", 1,
             "the server has no endpoint for security_mode 2: it offers security_mode 0 "
             "(BadIdentityTokenRejected)",
             secure({{"url", env().none_only->url()}})),
        CASE("sign_against_none_only", "test_server", 1,
             "the server has no endpoint for security_mode 1: it offers security_mode 0 ",
             secure({{"url", env().none_only->url()}, {"security_mode", 1}})),
        CASE("anonymous_not_taken", "test_server", 1,
             "the server takes no anonymous login with security_mode 0: it takes user name logins "
             "only there (BadIdentityTokenRejected)",
             server({{"url", env().no_anonymous->url()}})),
        CASE("user_name_not_taken", "test_server", 1,
             "the server takes no user name login with security_mode 0: it takes anonymous logins "
             "only there",
             server({{"url", env().none_only->url()}, {"identity", 1}, {"username", user_name},
                     {"password", password}})),
        CASE("key_path_empty", "test_server", 1,
             "option key is missing (security modes Sign and SignAndEncrypt need it with the "
             "other; leave out both for the router's own identity)",
             secure({{"key", ""}})),
        CASE("certificate_path_empty", "test_server", 1,
             "option certificate is missing (security modes Sign and SignAndEncrypt need it with "
             "the other", secure({{"certificate", ""}})),
        CASE("certificate_is_no_certificate", "test_server", 1,
             "option certificate: the file is no X.509 certificate of an RSA key, DER or PEM "
             "(BadCertificateInvalid)",
             secure({{"certificate", env().files.at("not_a_key")}})),
        // A key of another certificate, and a server that does not trust ours.
        CASE("key_of_another_certificate", "test_server", 1,
             "options certificate and key: the stack cannot use them: certificate and key are no "
             "pair (BadSecurityChecksFailed)",
             secure({{"key", env().other.key}})),
        CASE("server_refuses_the_client_certificate", "test_server", 1,
             "the server refused the secure channel: it does not trust option certificate",
             secure({{"url", env().picky->url()}})),
        // Security modes 1 and 2 without certificate and key present the router's identity.
        CASE("secure_mode_on_the_router_identity", "test_server", 0, "", router_secure()),
        CASE("server_refuses_the_router_certificate", "test_server", 1,
             "the server does not trust the router's certificate " + router_thumbprint() +
                 ": trust it on the server (client_certificate hands it out)",
             router_secure({{"url", env().picky->url()}, {"security_mode", 1}})),
        CASE("router_identity_with_a_key_alone", "test_server", 1,
             "option certificate is missing (security modes Sign and SignAndEncrypt need it with "
             "the other; leave out both for the router's own identity)",
             router_secure({{"key", test_certs::certificates().client.key}})),
        CASE("server_certificate_not_in_tcl", "test_server", 1,
             "the server's certificate is not trusted: add it to option tcl (BadSecurityChecksFailed)",
             secure({{"url", env().picky->url()}, {"tcl", json::array({env().other.certificate})}})),
        CASE("trust_list_entry_is_no_certificate", "test_server", 1,
             "option tcl, entry 2: the file is no X.509 certificate, DER or PEM (BadCertificateInvalid)",
             secure({{"tcl", json::array({test_certs::certificates().server.certificate,
                                          env().files.at("not_a_key")})}})),
        CASE_IN("not_a_key", "identity_dir_unusable", "test_server", 1,
                "/not_a_key': the folder cannot be opened or made (BadIdentityTokenRejected)",
                server({{"url", env().no_anonymous->url()}, {"identity", 1},
                        {"username", user_name}, {"password", password}})),
        CASE_IN("damaged_identity", "identity_damaged", "test_server", 1,
                "/damaged_identity': the client identity's certificate is unusable",
                server({{"url", env().no_anonymous->url()}, {"identity", 1},
                        {"username", user_name}, {"password", password}})),
        // Every failure that a request can cause names its field.
        CASE("empty_request", "test_server_node", 1,
             "the request is empty: it needs options server and server_node", json::object()),
        CASE("group_missing", "test_value_group", 1, "option group is missing (a table)",
             [] {
                 // Erased and not set to null or an empty table, since the case is about an option
                 // that is absent.
                 json request = group_request(1);
                 request.erase("group");
                 return request;
             }()),
        CASE("group_value_no_table", "test_value_group", 1,
             "option group_values, element 2: not a table",
             group_with({{"group_values", json::array({json{{"name", "good"}, {"server_node", "good"}},
                                                       "text"})}})),
        CASE("server_no_table", "test_value_group", 1, "option servers, element 1: not a table",
             group_with({{"servers", json::array({json::array({1})})}})),
        CASE("server_without_id", "test_value_group", 1,
             "option servers, element 1: option id is missing",
             group_with({{"servers", json::array({server()})}})),
        CASE("server_id_names_a_node", "test_value_group", 1,
             "option server_nodes, element 2: server_id 'good' names no server",
             [] {
                 json request = group_request(1);
                 // 'good' exists, but as a node_id. The case shows that a server_id is looked up
                 // among the servers alone. Reasons count elements from 1, so index 1 here is
                 // element 2 in the text.
                 request["server_nodes"][1]["server_id"] = "good";
                 return request;
             }()),
        CASE("server_id_names_itself", "test_value_group", 1,
             "option server_nodes, element 1: server_id 'good' names no server",
             [] {
                 json request = group_request(1);
                 // Here the node names its own node_id as its server. It is the first node, index
                 // 0, so the reason says element 1.
                 request["server_nodes"][0]["server_id"] = "good";
                 return request;
             }()),
        // Cuts of labels end where a character does.
        CASE("long_multibyte_node_id", "test_server_node", 1, ": cannot be read (BadNodeIdUnknown)",
             node_request(node("1", euros(60)))),
        CASE("long_multibyte_value_name", "test_value", 0,
             "replacement shown: node ns=1;s=Demo.Nothing",
             [] {
                 json request = value_request(node("1", "Demo.Nothing"));
                 // 30 signs are 90 bytes of name. The expected text is the part about the node,
                 // which must still be there after a name that long.
                 request["group_value"]["name"] = euros(30);
                 return request;
             }()),
        CASE("long_multibyte_url", "test_server", 1,
             "connection to opc.tcp://" + euros(23) + " refused or closed",
             server({{"url", "opc.tcp://" + euros(40)}}))),
    [](const auto &info) { return info.param.label; });

}  // namespace
