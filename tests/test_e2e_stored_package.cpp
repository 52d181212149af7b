// A damaged stored package (NUL bytes in a line, which libuci's line reader
// never gets past) through every program that reads it: both hosts start and
// answer at once, the periodic reader ends at once, and each logs which file
// it left unread and why.
#include "support/daemons.h"
#include "support/e2e.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host = e2e::daemons::host;

std::string damaged_package()
{
    std::ifstream in(SOURCE_DIR "/../shared/fixtures/damaged-package.uci", std::ios::binary);
    if (!in)
        in.open(SOURCE_DIR "/tests/fixtures/damaged-package-small.uci", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// rpcd reads /etc/config of its namespace, rpc-host the folder of its -c.
const std::string unread_line = "/config/opcua_client holds a NUL byte at byte ";

nlohmann::json anonymous_request(int timeout)
{
    return {{"url", e2e::unused_url()}, {"timeout", timeout}, {"identity", 0}, {"security_mode", 0}};
}

class damaged_package_on : public testing::TestWithParam<host> {};

TEST_P(damaged_package_on, the_host_starts_and_answers_at_once)
{
    const std::string package = damaged_package();
    ASSERT_NE(package.find('\0'), std::string::npos);
    e2e::daemon_options options;
    options.config_files = {{"opcua_client", package}};
    e2e::daemons d(GetParam(), options);
    ASSERT_TRUE(d.ready()) << d.startup_error();

    // Bounded well below the suite's timeout: libuci would never answer.
    e2e::ubus_result r = d.ubus({"call", "opcua_client.rpc", "test_server",
                                 anonymous_request(2000).dump()},
                                std::chrono::seconds(10));
    EXPECT_EQ(r.reply, e2e::error_reply()) << r.out << r.err;
    EXPECT_NE(r.reason.find("refused"), std::string::npos) << r.reason;

    std::vector<std::string> records = d.syslog_records();
    records.push_back(d.host_stderr());
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string &record) {
        return record.find("the stored package /") != std::string::npos &&
               record.find(unread_line) != std::string::npos &&
               record.find("left unread, the defaults apply") != std::string::npos;
    })) << d.host_stderr();
    EXPECT_TRUE(d.alive()) << d.host_state();
}

INSTANTIATE_TEST_SUITE_P(hosts, damaged_package_on, testing::Values(host::rpcd, host::rpc_host),
                         [](const auto &info) { return std::string(e2e::host_name(info.param)); });

// As a user runs it: rpc-host -c DIR call, with the package in DIR.
TEST(DamagedPackage, RpcHostCallAnswersAtOnce)
{
    test_fs::temp_dir dir;
    const std::string path = dir.write("opcua_client", damaged_package());
    process_options options;
    options.timeout = std::chrono::seconds(20);
    process_result r =
        run_process(BUILD_DIR "/rpc-host",
                    {"-c", dir.path().string(), "-l", "call", "opcua_client.rpc", "test_server",
                     anonymous_request(1000).dump()},
                    options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.exit_code, -1);
    EXPECT_EQ(e2e::reply_of(r.out), e2e::error_reply()) << r.out << r.err;
    EXPECT_NE(r.err.find("the stored package " + path + " holds a NUL byte at byte "),
              std::string::npos)
        << r.err;
}

TEST(DamagedPackage, TheReaderEndsAtOnceNamingTheFile)
{
    test_fs::temp_dir dir;
    const std::string path = dir.write("opcua_client", damaged_package());
    process_options options;
    options.env = {{"UCI_CONFIG_DIR", dir.path().string()}};
    options.timeout = std::chrono::seconds(20);
    process_result r = run_process(BUILD_DIR "/opcua-reader", {"-n", "1"}, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the stored package " + path + " holds a NUL byte at byte "),
              std::string::npos)
        << r.err;
}

}  // namespace
