// rpc-host as a user runs it: build/rpc-host loading the built plug-in (or
// one that misbehaves on purpose) and running the real ubus command on a
// private ubusd, so what it prints and its exit status are that command's.
#include "support/e2e.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string host = BUILD_DIR "/rpc-host";
const std::string misbehaving = BUILD_DIR "/tests/misbehaving_plugin.so";

// Holds the checks common to the runs of the host: it started, ended in time and was not killed by
// a signal. A crash therefore fails even a test that expects a non-zero exit status. The exit
// status itself is left to the caller.
process_result run_host(const std::vector<std::string> &args, const process_options &options = {})
{
    process_result r = run_process(host, args, options);
    EXPECT_TRUE(r.started) << host;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0) << r.err;
    return r;
}

// A UCI folder of its own, with an opcua_client package when given its text.
class config_dir {
public:
    explicit config_dir(const std::string &package = "")
    {
        // mkdtemp() writes the final name over the X's, so it needs a writable string. If it
        // fails, path_ is empty and the destructor removes nothing.
        std::string templ = (fs::temp_directory_path() / "rpc-host-test-XXXXXX").string();
        path_ = mkdtemp(templ.data()) ? templ : "";
        if (!package.empty())
            std::ofstream(path_ + "/opcua_client") << package;
    }
    ~config_dir()
    {
        // With an error code remove_all() reports a failed removal instead of throwing, which
        // would end the program from a destructor.
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    config_dir(const config_dir &) = delete;
    config_dir &operator=(const config_dir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

const char *const debug_7 = "config main 'main'\n\toption debug '7'\n";

TEST(RpcHostList, ShowsTheObjectAndEachMethodsRequestTableInOrder)
{
    config_dir dir;
    process_result r = run_host({"-c", dir.path(), "list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::smatch m;
    // The id after the @ is given out by ubusd at run time, so only its form is checked. The
    // pattern is anchored at the start, so the length of the match is also where the method list
    // begins, and that part is compared exactly.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("^'opcua_client\\.rpc' @[0-9a-f]{8}\n")))
        << r.out;
    EXPECT_EQ(r.out.substr(m.length()), e2e::method_list());
}

TEST(RpcHostCall, UnknownObjectOrMethodFails)
{
    // Two kinds of failure end differently. A failed lookup exits with the ubus status itself, 4
    // for not found; a failed call exits with the negated status, and -3 (method not found)
    // becomes 256 - 3 = 253. The message repeats the arguments as typed, so the case without a
    // message shows no {} either.
    struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"call", "nothing.rpc", "test_server", "{}"}, 4, "Command failed: Not found\n"},
        {{"call", "opcua_client.rpc", "test_nothing", "{}"}, 253,
         "Command failed: ubus call opcua_client.rpc test_nothing {} (Method not found)\n"},
        {{"call", "opcua_client.rpc", "test_nothing"}, 253,
         "Command failed: ubus call opcua_client.rpc test_nothing (Method not found)\n"},
        {{"list", "nothing.rpc"}, 4, "Command failed: Not found\n"},
    };
    config_dir dir;
    for (const auto &c : cases) {
        std::vector<std::string> args{"-c", dir.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        process_result r = run_host(args);
        EXPECT_EQ(r.exit_code, c.status) << c.args[1];
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST(RpcHostCall, MessageThatIsNoJsonObjectIsRefused)
{
    config_dir dir;
    // Valid JSON is not enough: an array, a number and a string are refused just as broken text
    // is, because the arguments of a call are a table.
    for (const char *message : {"{", "[1, 2]", "42", "\"text\"", "not json", "{\"a\": }"}) {
        process_result r = run_host({"-c", dir.path(), "call", "opcua_client.rpc", "test_server",
                                     message});
        EXPECT_NE(r.exit_code, 0) << message;
        EXPECT_NE(r.err.find("(Parsing message data failed)\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << message;
    }
}

TEST(RpcHostCall, PrintsTheReplyAsTheUbusClientDoes)
{
    config_dir dir;
    // No message is an empty table: without a "url" the test fails.
    for (std::vector<std::string> message : {std::vector<std::string>{}, {"{}"}}) {
        std::vector<std::string> args{"-c", dir.path(), "call", "opcua_client.rpc", "test_server"};
        args.insert(args.end(), message.begin(), message.end());
        process_result r = run_host(args);
        // The call itself went through, so the status is 0; the failure of the test is told only
        // inside the reply.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "{\n\t\"error\": 1,\n\t\"result\": \"ERROR\",\n\t\"reason\": "
                         "\"option url is missing\"\n}\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(RpcHostLog, ShowsThePluginsRecordsOnlyWhenAsked)
{
    config_dir debug(debug_7);
    // The same call runs twice, with -l and without it. The records go to standard error, so the
    // reply on standard output must be the same both times.
    process_result shown =
        run_host({"-c", debug.path(), "-l", "call", "opcua_client.rpc", "test_server", "{}"});
    EXPECT_EQ(shown.exit_code, 0);
    // The source line number is left open in both patterns, so edits to the plug-in do not break
    // the test.
    std::regex level_line("(^|\n)daemon\\.warn opcua_client: src/rpc/plugin\\.cpp:[0-9]+:"
                          "rpc_opcua_api_init\\(\\): +log_level is 7\n");
    EXPECT_TRUE(std::regex_search(shown.err, level_line)) << shown.err;
    std::regex trace_line("(^|\n)daemon\\.debug opcua_client: src/rpc/reply\\.cpp:[0-9]+:"
                          "reply\\(\\): +entered\n");
    EXPECT_TRUE(std::regex_search(shown.err, trace_line)) << shown.err;

    process_result hidden =
        run_host({"-c", debug.path(), "call", "opcua_client.rpc", "test_server", "{}"});
    EXPECT_EQ(hidden.exit_code, 0);
    EXPECT_EQ(hidden.err, "");
    EXPECT_EQ(hidden.out, shown.out);

    // Without the option the level is 1: not even the level's own line shows.
    config_dir plain;
    process_result quiet = run_host({"-c", plain.path(), "-l", "list"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(RpcHostPlugin, MissingOrBrokenPluginIsReportedNotFatal)
{
    config_dir dir;
    std::string not_elf = dir.path() + "/not_a_library.so";
    std::ofstream(not_elf) << "not a shared object\n";
    // Each case fails at a later stage: no file, a file that is no library, a real library without
    // the rpc_plugin symbol, and a plug-in whose start gives null or throws. The text in says must
    // turn up in the error output.
    struct {
        std::string plugin, init_mode, says;
    } cases[] = {
        {dir.path() + "/missing.so", "", "missing.so"},
        {not_elf, "", "not_a_library.so"},
        {"libm.so.6", "", "rpc_plugin"},
        {misbehaving, "null", "did not start"},
        {misbehaving, "throw", "threw"},
    };
    for (const auto &c : cases) {
        process_options o;
        // The mode reaches the plug-in through the environment of the host; an empty one leaves
        // the variable out.
        if (!c.init_mode.empty())
            o.env = {{"MISBEHAVE_INIT", c.init_mode}};
        process_result r = run_host({"-p", c.plugin, "list"}, o);
        EXPECT_NE(r.exit_code, 0) << c.plugin;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(RpcHostPlugin, AFailedCallEndsAsTheUbusCommandEndsIt)
{
    // Without MISBEHAVE_INIT the plug-in starts, so the failure comes from the call and not from
    // loading.
    process_result r = run_host({"-p", misbehaving, "call", "misbehaving.rpc", "time_out"});
    EXPECT_EQ(r.exit_code, 256 - 7) << r.err;  // ubus status 7: request timed out
    EXPECT_EQ(r.err, "Command failed: ubus call misbehaving.rpc time_out (Request timed out)\n");
    EXPECT_EQ(r.out, "");
}

TEST(RpcHostPlugin, BothPluginsExportOnlyTheirDescriptor)
{
    for (const char *plugin : {BUILD_DIR "/opcua_client.so", BUILD_DIR "/openwrt/opcua_client.so"}) {
        process_result r = run_process("nm", {"-D", "--defined-only", plugin});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> exported;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // The name is the last column of an nm line, after the last space.
            std::string name = line.substr(line.rfind(' ') + 1);
            // These names come from the toolchain and not from the sources, so their presence does
            // not count as an export. The __bss_start test is by prefix and takes in variants with
            // a suffix.
            if (name != "_init" && name != "_fini" && name.rfind("__bss_start", 0) != 0 &&
                name != "_edata" && name != "_end")
                exported.push_back(name);
        }
        EXPECT_EQ(exported, std::vector<std::string>{"rpc_plugin"}) << plugin << "\n" << r.out;
    }
}

} // namespace
