// The OpenWrt plug-in inside stock rpcd, on a private ubusd, in a mount
// namespace whose /etc/config holds the test's package, called with the
// real ubus command as a user would: the object's listing, the example
// requests (answered as rpc-host answers them), the log level from
// /etc/config/opcua_client, and rpcd's own objects after the calls.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/identity_folder.h"
#include "support/temp_dir.h"
#include "support/web_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using host = e2e::daemons::host;

const std::string object_name = "opcua_client.rpc";

e2e::demo_server &server()
{
    static e2e::demo_server s;
    return s;
}

// The router's identity and trust folder, the same for rpcd and rpc-host, so
// that their answers about them are alike.
const test_fs::temp_dir &trust_folder()
{
    static test_fs::temp_dir d;
    return d;
}

std::string router_main_section()
{
    return test_identity::main_section(7) + "\toption trust_dir '" + trust_folder().at("trusted") +
           "'\n";
}

// The example package, then section main for the test.
std::string package()
{
    return e2e::example_package(server().url()) + "\n" + router_main_section();
}

e2e::daemons &rpcd()
{
    static e2e::daemons d(host::rpcd, e2e::daemon_options{.debug = 7, .config_files = {{"opcua_client", package()}}});
    return d;
}

// examples/METHOD.json, reading the demo server.
json example(const std::string &method)
{
    return e2e::example_request(method, server().url());
}

std::vector<std::string> example_methods()
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(SOURCE_DIR "/examples"))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

e2e::ubus_result call(const e2e::daemons &d, const std::string &method, const json &message)
{
    return d.ubus({"call", object_name, method, message.dump()});
}

bool any_holds(const std::vector<std::string> &records, const std::string &text)
{
    return std::any_of(records.begin(), records.end(),
                       [&](const std::string &r) { return r.find(text) != std::string::npos; });
}

TEST(openwrt_rpcd, lists_the_methods_with_their_request_tables_in_order)
{
    ASSERT_TRUE(rpcd().ready()) << rpcd().startup_error();
    e2e::ubus_result r = rpcd().ubus({"-v", "list", object_name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("^'opcua_client\\.rpc' @[0-9a-f]{8}\n")))
        << r.out;
    EXPECT_EQ(r.out.substr(m.length()), e2e::method_list());
}

class openwrt_example : public testing::TestWithParam<std::string> {};

TEST_P(openwrt_example, answers_through_rpcd_as_through_rpc_host)
{
    ASSERT_TRUE(rpcd().ready()) << rpcd().startup_error();
    ASSERT_FALSE(server().url().empty()) << server().startup_error();
    const std::string &method = GetParam();
    json message = example(method);
    // Each forgets the example certificate that it trusts first.
    auto prepare = [&method] {
        if (method == "forget_certificate")
            call(rpcd(), "trust_certificate", example("trust_certificate"));
    };
    prepare();
    e2e::ubus_result through_rpcd = call(rpcd(), method, message);
    prepare();
    e2e::call_options options;
    options.package = package();
    e2e::call_result through_host = e2e::call(method, message, options);
    EXPECT_EQ(through_rpcd.exit_code, 0) << through_rpcd.err;
    EXPECT_EQ(through_rpcd.reply.value("error", -1), 0) << through_rpcd.out;
    EXPECT_EQ(through_rpcd.exit_code, through_host.exit_code) << through_host.log;
    EXPECT_EQ(through_rpcd.out, through_host.out);
}

INSTANTIATE_TEST_SUITE_P(examples, openwrt_example, testing::ValuesIn(example_methods()),
                         [](const auto &info) { return info.param; });

TEST(openwrt_rpcd, own_objects_still_answer_after_the_calls)
{
    ASSERT_TRUE(rpcd().ready()) << rpcd().startup_error();
    for (const std::string &method : example_methods())
        EXPECT_EQ(call(rpcd(), method, example(method)).exit_code, 0) << method;
    e2e::ubus_result session = rpcd().ubus({"call", "session", "list"});
    EXPECT_EQ(session.exit_code, 0) << session.err;
    EXPECT_TRUE(session.reply.contains("ubus_rpc_session")) << session.out;
    e2e::ubus_result objects = rpcd().ubus({"list"});
    // rpcd's own objects and ours: no other plug-in was in its folder.
    EXPECT_EQ(objects.out, object_name + "\nrc\nsession\nuci\n") << objects.err;
    EXPECT_TRUE(rpcd().alive()) << rpcd().host_state() << rpcd().host_stderr();
}

// rpcd reads nothing but the namespace's /etc/config/opcua_client; its
// records go to syslog, which the fixture takes at /dev/log.
struct level_case {
    int debug;
    bool traced;  // whether the init entry's level line and trace lines pass
};

void PrintTo(const level_case &c, std::ostream *out)
{
    *out << "debug " << c.debug;
}

class openwrt_log_level : public testing::TestWithParam<level_case> {};

TEST_P(openwrt_log_level, comes_from_etc_config_in_the_namespace)
{
    const level_case c = GetParam();
    e2e::daemons d(host::rpcd, c.debug);
    ASSERT_TRUE(d.ready()) << d.startup_error();
    e2e::ubus_result r = call(d, "test_server", example("test_server"));
    EXPECT_EQ(r.reply, e2e::ok_reply("OK")) << r.out << r.err;
    std::vector<std::string> records = d.syslog_records();
    std::string level_line = "log_level is " + std::to_string(c.debug);
    EXPECT_EQ(any_holds(records, "opcua_client: "), c.traced);
    EXPECT_EQ(any_holds(records, level_line), c.traced);
    EXPECT_EQ(any_holds(records, " entered"), c.traced);
}

INSTANTIATE_TEST_SUITE_P(levels, openwrt_log_level,
                         testing::Values(level_case{1, false}, level_case{7, true}),
                         [](const auto &info) { return "debug_" + std::to_string(info.param.debug); });

}  // namespace
