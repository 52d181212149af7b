// Malformed messages through the real bus to both hosts, for every method: stock rpcd with the
// OpenWrt plug-in and `rpc-host serve` with the vendor's. The messages are
// built by hand, byte by byte, and sent with raw-ubus-client, since the ubus
// command only sends what it parsed from JSON. Lengths lie at the top level
// and inside tables and arrays, names and strings lack their NUL, integers
// have the wrong size, nesting is broken, and the malformed field often comes
// after every field that a handler reads. Each is refused whole, the daemon
// carries on, and no OPC UA read happens: the requests name the demo server,
// so anything but the error reply means that the message was read.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/web_setup.h"
#include "support/process.h"
#include "support/silent_server.h"
#include "base/scoped_blob_buf.h"

#include <cxx/blobmsg_json.h>
#include <cxx/libubus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ojson = nlohmann::ordered_json;
using host = e2e::daemons::host;
using path = std::vector<std::string>;

const std::string object_name = "opcua_client.rpc";
// Each answers its example with error 0 again and again (trust_certificate
// stores the same file); forget_certificate and check_config need a state
// of their own.
const std::vector<std::string> methods = {
    "test_server", "test_server_node",   "test_value_group",     "test_value",       "list_endpoints",
    "browse_node", "client_certificate", "trusted_certificates", "trust_certificate"};

// ---- messages built by hand ------------------------------------------------

// One blobmsg field as it goes on the wire. A case makes it lie: a length or
// a name length other than the real one, a name without its NUL.
struct field {
    int type = BLOBMSG_TYPE_STRING;
    std::string name;
    std::string payload;         // of a scalar
    std::vector<field> members;  // of a table or an array
    int length_change = 0;       // added to the real length in the header
    std::optional<uint16_t> name_length;
    bool name_nul = true;
};

std::string big_endian(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
    return out;
}

std::string padded(std::string text, char fill)
{
    text.resize((text.size() + 3) & ~size_t{3}, fill);
    return text;
}

std::string name_part(const field &f)
{
    std::string out = big_endian(f.name_length.value_or(f.name.size()), 2) + f.name;
    if (f.name_nul)
        return padded(out + '\0', '\0');
    // Zeros of the padding would end the name after all.
    return padded(out + 'x', 'x');
}

bool is_container(const field &f)
{
    return f.type == BLOBMSG_TYPE_TABLE || f.type == BLOBMSG_TYPE_ARRAY;
}

std::string encode(const std::vector<field> &fields);

std::string encode(const field &f)
{
    std::string body = name_part(f) + (is_container(f) ? encode(f.members) : f.payload);
    auto length = static_cast<uint32_t>(static_cast<int64_t>(4 + body.size()) + f.length_change);
    uint32_t id_len = 0x80000000u | static_cast<uint32_t>(f.type) << 24 | (length & 0xffffff);
    return padded(big_endian(id_len, 4) + body, '\0');
}

std::string encode(const std::vector<field> &fields)
{
    std::string out;
    for (const field &f : fields)
        out += encode(f);
    return out;
}

field text_field(const std::string &name, const std::string &value)
{
    field f;
    f.name = name;
    f.payload = value + '\0';
    return f;
}

field integer_field(const std::string &name, int64_t value)
{
    field f;
    f.name = name;
    bool narrow = value >= INT32_MIN && value <= INT32_MAX;
    f.type = narrow ? BLOBMSG_TYPE_INT32 : BLOBMSG_TYPE_INT64;
    f.payload = big_endian(static_cast<uint64_t>(value), narrow ? 4 : 8);
    return f;
}

// The field that `ubus call` makes of a JSON value.
field from_json(const std::string &name, const ojson &value)
{
    if (value.is_string())
        return text_field(name, value.get<std::string>());
    if (value.is_number_integer())
        return integer_field(name, value.get<int64_t>());
    field f;
    f.name = name;
    if (value.is_boolean()) {
        f.type = BLOBMSG_TYPE_INT8;
        f.payload = std::string(1, value.get<bool>() ? 1 : 0);
    } else if (value.is_object()) {
        f.type = BLOBMSG_TYPE_TABLE;
        for (const auto &[key, member] : value.items())
            f.members.push_back(from_json(key, member));
    } else if (value.is_array()) {
        f.type = BLOBMSG_TYPE_ARRAY;
        for (const ojson &item : value)
            f.members.push_back(from_json("", item));
    } else {
        throw std::invalid_argument("no such field in a request: " + value.dump());
    }
    return f;
}

std::vector<field> fields_of(const ojson &request)
{
    return from_json("", request).members;
}

// The field at p: names in tables and at the top level, indices in arrays.
field &at(std::vector<field> &fields, const path &p)
{
    std::vector<field> *level = &fields;
    field *found = nullptr;
    for (const std::string &step : p) {
        if (found && found->type == BLOBMSG_TYPE_ARRAY) {
            found = &level->at(std::stoul(step));
        } else {
            auto it = std::find_if(level->begin(), level->end(),
                                   [&](const field &f) { return f.name == step; });
            if (it == level->end())
                throw std::out_of_range("no field " + step);
            found = &*it;
        }
        level = &found->members;
    }
    if (!found)
        throw std::out_of_range("empty path");
    return *found;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- the requests ----------------------------------------------------------

e2e::demo_server &server()
{
    static e2e::demo_server s;
    return s;
}

// The example request of the method, reading the demo server.
ojson request(const std::string &method)
{
    return e2e::example_request<ojson>(method, server().url());
}

// ---- the malformations -----------------------------------------------------

using change = std::function<void(std::vector<field> &)>;

change length_change(path p, int by)
{
    return [=](std::vector<field> &fs) { at(fs, p).length_change = by; };
}

change name_length(path p, uint16_t length)
{
    return [=](std::vector<field> &fs) { at(fs, p).name_length = length; };
}

change without_name_nul(path p)
{
    return [=](std::vector<field> &fs) { at(fs, p).name_nul = false; };
}

change without_string_nul(path p)
{
    return [=](std::vector<field> &fs) { at(fs, p).payload.pop_back(); };
}

change integer_of_size(path p, size_t bytes)
{
    return [=](std::vector<field> &fs) { at(fs, p).payload = std::string(bytes, '\1'); };
}

// The table's length ends two bytes into the header of its last member; the
// rest of that member follows as if it were the table's neighbour.
change ends_inside_last_member(path p)
{
    return [=](std::vector<field> &fs) {
        field &table = at(fs, p);
        table.length_change = -static_cast<int>(encode(table.members.back()).size()) + 2;
    };
}

// Adds f after every other field of the table at p (of the message when p
// is empty).
change appended(path p, field f)
{
    return [=](std::vector<field> &fs) { (p.empty() ? fs : at(fs, p).members).push_back(f); };
}

field with(field f, const change &how)
{
    std::vector<field> one{f};
    how(one);
    return one.front();
}

struct malformed_case {
    std::string method;
    std::string name;
    change how;
};

void PrintTo(const malformed_case &c, std::ostream *out)
{
    *out << c.method << " " << c.name;
}

// Malformed fields after everything the handler reads: the library's own
// parse stops there, or fails there and keeps what it matched before.
std::vector<malformed_case> trailing_cases()
{
    std::vector<malformed_case> cases;
    for (const std::string &m : methods) {
        cases.push_back({m, "trailing_field_length_past_the_end",
                         appended({}, with(text_field("zzz", "x"), length_change({"zzz"}, 64)))});
        cases.push_back({m, "trailing_field_name_without_nul",
                         appended({}, with(text_field("zzz", "x"), without_name_nul({"zzz"})))});
        cases.push_back({m, "trailing_string_without_nul",
                         appended({}, with(text_field("zzz", "abc"), without_string_nul({"zzz"})))});
        cases.push_back(
            {m, "trailing_int32_of_two_bytes",
             appended({}, with(integer_field("zzz", 1), integer_of_size({"zzz"}, 2)))});
    }
    return cases;
}

std::vector<malformed_case> nested_cases()
{
    const uint16_t huge_name = 0xffff;
    return {
        {"test_server", "security_mode_int32_of_eight_bytes", integer_of_size({"security_mode"}, 8)},
        {"test_server", "timeout_int32_of_two_bytes", integer_of_size({"timeout"}, 2)},
        {"test_server", "url_without_nul", without_string_nul({"url"})},
        {"test_server", "tcl_item_without_nul",
         appended({}, with(from_json("tcl", ojson::array({"/x"})), without_string_nul({"tcl", "0"})))},
        {"test_server", "tcl_item_length_past_the_array",
         appended({}, with(from_json("tcl", ojson::array({"/x"})), length_change({"tcl", "0"}, 64)))},

        {"test_server_node", "server_url_without_nul", without_string_nul({"server", "url"})},
        {"test_server_node", "node_id_without_nul", without_string_nul({"server_node", "id"})},
        {"test_server_node", "server_timeout_int32_of_eight_bytes",
         integer_of_size({"server", "timeout"}, 8)},
        {"test_server_node", "node_name_length_past_the_table",
         name_length({"server_node", "name"}, huge_name)},
        {"test_server_node", "server_member_length_past_the_table",
         length_change({"server", "security_mode"}, 64)},
        {"test_server_node", "server_ends_inside_its_last_member", ends_inside_last_member({"server"})},
        {"test_server_node", "server_length_past_the_end", length_change({"server"}, 4096)},
        {"test_server_node", "node_member_name_without_nul_after_the_rest",
         appended({"server_node"}, with(text_field("zzz", "x"), without_name_nul({"zzz"})))},

        // Before it was refused, this name length made the group's data
        // length wrap to nearly 4 GiB and took the daemon down.
        {"test_value_group", "group_field_name_length_past_the_table",
         name_length({"group", "name"}, huge_name)},
        {"test_value_group", "group_field_name_length_past_the_table_after_the_rest",
         appended({"group"}, with(text_field("zzz", "x"), name_length({"zzz"}, huge_name)))},
        {"test_value_group", "group_field_name_without_nul", without_name_nul({"group", "prefix"})},
        {"test_value_group", "group_member_length_past_the_end",
         length_change({"group", "replacement"}, 4096)},
        {"test_value_group", "value_length_past_the_array", length_change({"group_values", "2"}, 64)},
        {"test_value_group", "value_ends_inside_its_last_member",
         ends_inside_last_member({"group_values", "0"})},
        {"test_value_group", "node_item_name_length_past_the_table",
         name_length({"server_nodes", "1"}, huge_name)},
        {"test_value_group", "server_url_without_nul", without_string_nul({"servers", "0", "url"})},
        {"test_value_group", "server_timeout_int32_of_two_bytes",
         integer_of_size({"servers", "0", "timeout"}, 2)},
        {"test_value_group", "server_member_length_past_the_array_after_the_rest",
         appended({"servers", "0"}, with(text_field("zzz", "x"), length_change({"zzz"}, 64)))},

        {"test_value", "replacement_without_nul", without_string_nul({"group_value", "replacement"})},
        {"test_value", "group_value_name_length_past_the_table",
         name_length({"group_value", "name"}, huge_name)},
        {"test_value", "server_identity_int32_of_one_byte", integer_of_size({"server", "identity"}, 1)},
        {"test_value", "node_ends_inside_its_last_member", ends_inside_last_member({"server_node"})},
        {"test_value", "group_value_length_past_the_end", length_change({"group_value"}, 4096)},
        {"test_value", "server_member_length_past_the_table_after_the_rest",
         appended({"server"}, with(text_field("zzz", "x"), length_change({"zzz"}, 64)))},

        // list_endpoints reads two fields and ignores the rest: the rest
        // must be well formed all the same.
        {"list_endpoints", "url_without_nul", without_string_nul({"url"})},
        {"list_endpoints", "timeout_int32_of_two_bytes", integer_of_size({"timeout"}, 2)},
        {"list_endpoints", "ignored_table_ends_inside_its_last_member",
         [](std::vector<field> &fs) {
             fs.push_back(from_json("server_node", ojson{{"ns", "1"}, {"id", "x"}}));
             ends_inside_last_member({"server_node"})(fs);
         }},
        {"list_endpoints", "ignored_field_name_length_past_the_end",
         appended({}, with(text_field("identity", "1"), name_length({"identity"}, huge_name)))},

        {"browse_node", "server_url_without_nul", without_string_nul({"server", "url"})},
        {"browse_node", "node_id_without_nul", without_string_nul({"server_node", "id"})},
        {"browse_node", "server_ends_inside_its_last_member", ends_inside_last_member({"server"})},
        {"browse_node", "node_length_past_the_end", length_change({"server_node"}, 4096)},
        {"browse_node", "server_member_length_past_the_table_after_the_rest",
         appended({"server"}, with(text_field("zzz", "x"), length_change({"zzz"}, 64)))},
    };
}

std::vector<malformed_case> all_cases()
{
    std::vector<malformed_case> cases = nested_cases();
    for (malformed_case &c : trailing_cases())
        cases.push_back(std::move(c));
    return cases;
}

// ---- the calls -------------------------------------------------------------

e2e::daemons &running(host h)
{
    // One pair of daemons per host for the whole process; a new one when a
    // case has taken the last down, so that the others still tell.
    static std::map<host, std::unique_ptr<e2e::daemons>> started;
    std::unique_ptr<e2e::daemons> &d = started[h];
    if (!d || !d->alive())
        d = std::make_unique<e2e::daemons>(h, 7);
    return *d;
}

struct raw_answer {
    bool ran = false;
    int status = -1;
    nlohmann::json reply;  // without its "reason"
    std::string reason;
    std::string text;  // the client's output, for failure messages
};

raw_answer raw_call(const e2e::daemons &d, const std::string &method, const std::string &bytes)
{
    process_result run = run_process(BUILD_DIR "/tests/raw-ubus-client",
                                     {"-s", d.socket(), "-t", "30", object_name, method, hex(bytes)});
    raw_answer a;
    a.text = run.out + run.err;
    auto j = e2e::strict_json(run.out);
    if (run.exit_code != 0 || !j.is_object() || !j.contains("status"))
        return a;
    a.ran = true;
    a.status = j["status"].get<int>();
    a.reply = j["reply"];
    if (a.reply.is_object() && a.reply.contains("reason")) {
        a.reason = a.reply["reason"].is_string() ? a.reply["reason"].get<std::string>() : "";
        a.reply.erase("reason");
    }
    return a;
}

// The error reply; or, where no reply can be built, a failure status of the
// handler's own and no reply (not one of the bus's: timed out, not found).
bool refused(const raw_answer &a)
{
    if (!a.ran)
        return false;
    if (a.status == UBUS_STATUS_OK)
        return a.reply == e2e::error_reply() && a.reason == "the request is no well-formed message";
    return a.reply.is_null() && a.status != UBUS_STATUS_TIMEOUT &&
           a.status != UBUS_STATUS_NOT_FOUND && a.status != UBUS_STATUS_METHOD_NOT_FOUND &&
           a.status != UBUS_STATUS_CONNECTION_FAILED;
}

// The host's state and the end of its output (at debug 7 every trace line).
std::string diagnosis(const e2e::daemons &d)
{
    std::string out = d.host_stderr();
    const size_t tail = 4096;
    if (out.size() > tail)
        out = "..." + out.substr(out.size() - tail);
    return "\nhost " + d.host_state() + "; the end of its output:\n" + out;
}

e2e::ubus_result ubus_call(const e2e::daemons &d, const std::string &method, const ojson &message)
{
    return d.ubus({"call", object_name, method, message.dump()});
}

// The daemon is still up: the method answers a well-formed request as usual,
// and rpcd's own objects answer too.
void expect_carries_on(const e2e::daemons &d, host h, const std::string &method)
{
    ASSERT_TRUE(d.alive()) << diagnosis(d);
    e2e::ubus_result r = ubus_call(d, method, request(method));
    EXPECT_EQ(r.exit_code, 0) << r.err << diagnosis(d);
    EXPECT_EQ(r.reply.value("error", -1), 0) << r.out;
    if (h == host::rpcd) {
        e2e::ubus_result session = d.ubus({"call", "session", "list"});
        EXPECT_EQ(session.exit_code, 0) << session.err;
        EXPECT_TRUE(session.reply.contains("ubus_rpc_session")) << session.out;
    }
}

// ---- the suites --------------------------------------------------------------

TEST(hand_built_message, is_what_ubus_call_makes_of_the_same_json)
{
    for (const std::string &m : methods) {
        ojson r = request(m);
        scoped_blob_buf b;
        ASSERT_EQ(blob_buf_init(&b.buf, 0), 0);
        ASSERT_TRUE(blobmsg_add_json_from_string(&b.buf, r.dump().c_str()));
        std::string libubox(static_cast<const char *>(blob_data(b.buf.head)), blob_len(b.buf.head));
        EXPECT_EQ(hex(encode(fields_of(r))), hex(libubox)) << m;
    }
}

std::string host_param_name(host h)
{
    return e2e::host_name(h);
}

class malformed : public testing::TestWithParam<std::tuple<host, malformed_case>> {};

TEST_P(malformed, is_refused_whole_and_the_daemon_carries_on)
{
    const auto &[h, c] = GetParam();
    e2e::daemons &d = running(h);
    ASSERT_TRUE(d.ready()) << d.startup_error();
    std::vector<field> fields = fields_of(request(c.method));
    c.how(fields);
    raw_answer a = raw_call(d, c.method, encode(fields));
    EXPECT_TRUE(refused(a)) << a.text << diagnosis(d);
    expect_carries_on(d, h, c.method);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, malformed,
    testing::Combine(testing::Values(host::rpcd, host::rpc_host), testing::ValuesIn(all_cases())),
    [](const auto &info) {
        const malformed_case &c = std::get<1>(info.param);
        return host_param_name(std::get<0>(info.param)) + "_" + c.method + "_" + c.name;
    });

class well_formed : public testing::TestWithParam<std::tuple<host, std::string>> {};

TEST_P(well_formed, answers_as_the_same_request_through_ubus_call)
{
    const auto &[h, method] = GetParam();
    e2e::daemons &d = running(h);
    ASSERT_TRUE(d.ready()) << d.startup_error();
    ojson r = request(method);
    raw_answer a = raw_call(d, method, encode(fields_of(r)));
    ASSERT_TRUE(a.ran) << a.text;
    EXPECT_EQ(a.status, UBUS_STATUS_OK);
    EXPECT_EQ(a.reply.value("error", -1), 0) << a.text;
    EXPECT_EQ(a.reply, ubus_call(d, method, r).reply);
    EXPECT_TRUE(d.alive()) << diagnosis(d);
}

INSTANTIATE_TEST_SUITE_P(e2e, well_formed,
                         testing::Combine(testing::Values(host::rpcd, host::rpc_host),
                                          testing::ValuesIn(methods)),
                         [](const auto &info) {
                             return host_param_name(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param);
                         });

// Well-formed messages whose texts the readers would take only up to an
// embedded NUL, or whose node identifier is empty: each is refused whole with
// a reason that names the field, and nothing reaches the server (a listener
// that counts its connections).
struct refused_text_case {
    std::string method;
    std::string name;
    path field;
    std::string text;  // the field's new text, before its own NUL; "URL" stands for the listener's
    std::string reason;  // "AT" stands for the length of the listener's URL
};

std::string replaced(std::string text, const std::string &token, const std::string &by)
{
    if (size_t at = text.find(token); at != std::string::npos)
        text.replace(at, token.size(), by);
    return text;
}

void PrintTo(const refused_text_case &c, std::ostream *out)
{
    *out << c.method << " " << c.name;
}

std::vector<refused_text_case> refused_text_cases()
{
    const std::string nul("\0", 1);
    const std::string empty_string_id =
        "node identifier is invalid: option id is empty (ns '1', type '1')";
    const std::string empty_bytes_id =
        "node identifier is invalid: option id is empty (ns '1', type '3')";
    return {
        {"test_server", "url", {"url"}, "URL" + nul + "x", "option url holds a NUL byte at byte AT"},
        {"test_server", "unknown_field", {"zzz"}, "a" + nul, "option zzz holds a NUL byte at byte 1"},
        {"list_endpoints", "url", {"url"}, nul, "option url holds a NUL byte at byte 0"},
        {"browse_node", "server_url", {"server", "url"}, "URL" + nul,
         "option server, option url holds a NUL byte at byte AT"},
        {"browse_node", "node_id", {"server_node", "id"}, "1000" + nul + "1",
         "option server_node, option id holds a NUL byte at byte 4"},
        {"test_server_node", "node_id", {"server_node", "id"}, "1001" + nul,
         "option server_node, option id holds a NUL byte at byte 4"},
        {"test_value", "postfix", {"group_value", "postfix"}, ";" + nul + ";",
         "option group_value, option postfix holds a NUL byte at byte 1"},
        {"test_value_group", "server_url", {"servers", "0", "url"}, "opc.tcp://" + nul,
         "option servers, element 1, option url holds a NUL byte at byte 10"},
        {"test_value_group", "node_id", {"server_nodes", "2", "id"}, "RGVt" + nul + "bw==",
         "option server_nodes, element 3, option id holds a NUL byte at byte 4"},

        {"test_server_node", "empty_string_id", {"server_node", "type"}, "1", empty_string_id},
        {"test_server_node", "empty_byte_string_id", {"server_node", "type"}, "3", empty_bytes_id},
        {"test_value", "empty_string_id", {"server_node", "type"}, "1", empty_string_id},
        {"browse_node", "empty_byte_string_id", {"server_node", "type"}, "3", empty_bytes_id},
    };
}

class refused_text : public testing::TestWithParam<std::tuple<host, refused_text_case>> {};

TEST_P(refused_text, names_the_field_and_nothing_reaches_the_server)
{
    const auto &[h, c] = GetParam();
    e2e::daemons &d = running(h);
    ASSERT_TRUE(d.ready()) << d.startup_error();
    silent_server listener;
    std::vector<field> fields = fields_of(e2e::example_request<ojson>(c.method, listener.url()));
    if (c.field.front() == "zzz")
        fields.push_back(text_field("zzz", ""));
    at(fields, c.field).payload = replaced(c.text, "URL", listener.url()) + std::string(1, '\0');
    // The empty identifier cases change the type and empty the id.
    if (c.reason.find("option id is empty") != std::string::npos)
        at(fields, {"server_node", "id"}).payload = std::string(1, '\0');
    raw_answer a = raw_call(d, c.method, encode(fields));
    ASSERT_TRUE(a.ran) << a.text;
    EXPECT_EQ(a.reply, e2e::error_reply()) << a.text;
    EXPECT_EQ(a.reason, replaced(c.reason, "AT", std::to_string(listener.url().size())));
    EXPECT_EQ(listener.accepted(), 0u);
    EXPECT_TRUE(d.alive()) << diagnosis(d);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, refused_text,
    testing::Combine(testing::Values(host::rpcd, host::rpc_host),
                     testing::ValuesIn(refused_text_cases())),
    [](const auto &info) {
        const refused_text_case &c = std::get<1>(info.param);
        return host_param_name(std::get<0>(info.param)) + "_" + c.method + "_" + c.name;
    });

}  // namespace
