// opcua-reader end to end: the program over a UCI folder of its own, reading
// the project's OPC UA server on loopback.
#include "support/certs.h"
#include "support/e2e.h"
#include "support/identity_folder.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

#include "address_space.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string reader_path = BUILD_DIR "/opcua-reader";
const std::string server_path = BUILD_DIR "/opcua-demo-server";

// A program left running while the test talks to it, its standard error
// dropped; killed if still there at the end.
class background {
public:
    explicit background(const std::vector<std::string> &argv)
        : child_(argv, {.error = child_output::null})
    {
    }
    ~background() { child_.stop(std::chrono::milliseconds(0)); }

    // The next line of its standard output, or nothing when it ends or time runs out.
    std::optional<std::string> read_line(int timeout_ms = 10000)
    {
        std::string line;
        if (!child_.read_line(line, std::chrono::milliseconds(timeout_ms)))
            return std::nullopt;
        return line;
    }

    void signal(int sig) { child_.signal(sig); }

    // Its exit status, or -1 when it did not exit by itself in time.
    int wait_exit(int timeout_ms = 10000)
    {
        child_exit exit;
        return child_.wait_for(std::chrono::milliseconds(timeout_ms), exit) ? exit.code : -1;
    }

private:
    child_process child_;
};

// Texts compared without their white space: the reader puts the pretty-printed
// JSON on one line, and how it lays that line out is its own business.
std::string squashed(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

std::string json_of(std::string_view node)
{
    const demo::node_row *row = demo::find_node(node);
    return row ? squashed(row->json) : "(no such node)";
}

// Server "demo" with a few nodes of the demo address space, then the groups.
std::string package(const std::string &url, const std::string &groups, bool server_enabled = true)
{
    std::ostringstream p;
    p << "config main 'main'\n\toption debug '1'\n\n"
      << "config server 'demo'\n\toption enabled '" << (server_enabled ? 1 : 0) << "'\n"
      << "\toption url '" << url << "'\n\toption timeout '5000'\n"
      << "\toption identity '0'\n\toption security_mode '0'\n\n"
      << "config server_node_demo 'int32'\n\toption ns '1'\n\toption type '0'\n\toption id '1001'\n\n"
      << "config server_node_demo 'flag'\n\toption ns '1'\n\toption type '1'\n"
      << "\toption id 'Demo.Boolean'\n\n"
      << "config server_node_demo 'empty'\n\toption ns '1'\n\toption type '1'\n"
      << "\toption id 'Demo.Empty'\n\n"
      << "config server_node_demo 'array'\n\toption ns '1'\n\toption type '1'\n"
      << "\toption id 'Demo.Int32Array'\n\n"
      << groups;
    return p.str();
}

struct group_spec {
    std::string name;
    int period = 1;
    int fail_mode = 0;
    std::vector<std::string> nodes;  // one value per node, replacement "?"
    bool enabled = true;
};

std::string group(const group_spec &g)
{
    std::ostringstream p;
    p << "config value_group '" << g.name << "'\n\toption enabled '" << (g.enabled ? 1 : 0)
      << "'\n\toption scheduling_type '0'\n\toption period '" << g.period << "'\n"
      << "\toption fail_mode '" << g.fail_mode << "'\n\toption fail_store '1'\n"
      << "\toption replacement 'DOWN'\n\toption prefix '<'\n\toption midfix '|'\n"
      << "\toption postfix '>'\n\n";
    for (const auto &node : g.nodes)
        p << "config value_" << g.name << " '" << g.name << "_" << node << "'\n"
          << "\toption enabled '1'\n\toption server_node '" << node << "'\n"
          << "\toption replacement '?'\n\n";
    return p.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "<ISO-8601 local time> <group> <text>"; the text squashed, or nothing when
// the line is not so.
std::optional<std::string> text_of(const std::string &line, const std::string &group)
{
    static const std::regex form(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (\S+) (.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, form) || m[1] != group)
        return std::nullopt;
    return squashed(m[2].str());
}

class Reader : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new e2e::demo_server();
        url_ = server_->url();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override { ASSERT_FALSE(url_.empty()) << server_->startup_error(); }

    void write_package(const std::string &text) { folder_.write("opcua_client", text); }

    process_result run_reader(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-c", dir_.string()});
        process_options options;
        options.timeout = std::chrono::seconds(30);
        return run_process(reader_path, args, options);
    }

    static e2e::demo_server *server_;
    static std::string url_;
    test_fs::temp_dir folder_;
    const std::filesystem::path &dir_ = folder_.path();
};

e2e::demo_server *Reader::server_ = nullptr;
std::string Reader::url_;

TEST_F(Reader, ReadsAGroupForItsRoundsOverOneSession)
{
    write_package(package(url_, group({"line1", 1, 1, {"int32", "flag"}})));
    process_options options;
    options.env = {{"UCI_CONFIG_DIR", dir_.string()}};
    options.timeout = std::chrono::seconds(30);
    process_result r = run_process(reader_path, {"-n", "3", "-d", "5"}, options);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const auto &line : lines)
        EXPECT_EQ(text_of(line, "line1"), "<" + json_of("Int32") + "|" + json_of("Boolean") + ">")
            << line;
    // One connection for all rounds: later reads pass the health check.
    size_t connects = 0;
    for (size_t at = 0; (at = r.err.find("reloading connection", at)) != std::string::npos; ++at)
        ++connects;
    EXPECT_EQ(connects, 1u) << r.err;
}

// A group over two servers, its values alternating between them: each
// round reads both at once over the sessions the first round opened, and
// the values keep the group's order.
TEST_F(Reader, ReadsAGroupOverTwoServersOverTheirSessions)
{
    e2e::demo_server second;
    ASSERT_FALSE(second.url().empty()) << second.startup_error();
    std::string text = package(url_, group({"both", 1, 0, {"int32", "other_flag", "flag"}}));
    text += "config server 'other'\n\toption enabled '1'\n\toption url '" + second.url() +
            "'\n\toption timeout '5000'\n\toption identity '0'\n\toption security_mode '0'\n\n"
            "config server_node_other 'other_flag'\n\toption ns '1'\n\toption type '1'\n"
            "\toption id 'Demo.Boolean'\n\n";
    write_package(text);
    process_result r = run_reader({"-n", "3", "-d", "5"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const auto &line : lines)
        EXPECT_EQ(text_of(line, "both"),
                  "<" + json_of("Int32") + "|" + json_of("Boolean") + "|" + json_of("Boolean") + ">")
            << line;
    size_t connects = 0;
    for (size_t at = 0; (at = r.err.find("reloading connection", at)) != std::string::npos; ++at)
        ++connects;
    EXPECT_EQ(connects, 2u) << r.err;
}

// Two groups due at the same ticks over a server that accepts and never
// answers: at most one connection attempt per round, never one per group or value.
TEST_F(Reader, AServerThatCannotBeReachedIsTriedAtMostOncePerRound)
{
    silent_server silent;
    std::string text = package(silent.url(), group({"g1", 1, 0, {"int32", "flag"}}) +
                                                 group({"g2", 1, 0, {"int32", "flag"}}));
    // A short timeout keeps the rounds short.
    size_t at = text.find("option timeout '5000'");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 21, "option timeout '300'");
    write_package(text);
    process_result r = run_reader({"-n", "3"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (const auto &line : lines)
        EXPECT_NE(line.find("<?|?>"), std::string::npos) << line;
    // A read due while a round waited on the server joins that round, so
    // there may be fewer attempts than rounds; never one per group.
    const size_t rounds = 3, groups = 2;
    EXPECT_GE(silent.accepted(), 1u);
    EXPECT_LE(silent.accepted(), rounds) << "one per group would be " << rounds * groups;
}

struct output_case {
    const char *what;
    group_spec group;
    bool server_enabled;
    std::string expected;  // each line's text, squashed; empty to check only the line's form
};

class ReaderOutput : public Reader, public testing::WithParamInterface<output_case> {};

TEST_P(ReaderOutput, WritesOneLinePerReadWithTheGroupsText)
{
    const output_case &c = GetParam();
    write_package(package(url_, group(c.group), c.server_enabled));
    process_result r = run_reader({"-n", "2"});

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (const auto &line : lines) {
        std::optional<std::string> text = text_of(line, c.group.name);
        ASSERT_TRUE(text) << line;
        if (!c.expected.empty()) {
            EXPECT_EQ(*text, c.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderOutput,
    testing::Values(
        output_case{"failed value stands as its replacement", {"g", 1, 0, {"flag", "empty"}}, true,
                    "<" + json_of("Boolean") + "|?>"},
        output_case{"fail mode any gives the fail replacement", {"g", 1, 1, {"flag", "empty"}},
                    true, "DOWN"},
        output_case{"disabled server fails its values", {"g", 1, 0, {"int32", "flag"}}, false,
                    "<?|?>"},
        output_case{"fail mode all when every value fails", {"g", 1, 2, {"int32"}}, false,
                    "DOWN"},
        output_case{"pretty-printed array stays on one line", {"g", 1, 0, {"array"}}, true, ""}),
    [](const testing::TestParamInfo<output_case> &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(Reader, ReadsOnlyEnabledGroupsEachForItsRounds)
{
    write_package(package(url_, group({"fast", 1, 0, {"int32"}}) +
                                    group({"slow", 2, 0, {"flag"}}) +
                                    group({"off", 1, 0, {"int32"}, false})));
    process_result r = run_reader({"-n", "2"});

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, int> count;
    for (const auto &line : lines_of(r.out)) {
        if (text_of(line, "fast") == "<" + json_of("Int32") + ">")
            count["fast"]++;
        else if (text_of(line, "slow") == "<" + json_of("Boolean") + ">")
            count["slow"]++;
        else
            ADD_FAILURE() << "unexpected line: " << line;
    }
    EXPECT_EQ(count["fast"], 2);
    EXPECT_EQ(count["slow"], 2);
}

// Without a server the reads fail and no session is kept; the round after the
// server came up connects through the health check and reads again.
TEST_F(Reader, ConnectsWhenTheServerComesUp)
{
    const std::uint16_t port = e2e::free_port();
    const std::string url = test_net::loopback_url(port);
    constexpr int rounds = 12;
    write_package(package(url, group({"g", 1, 0, {"int32"}})));
    background reader({reader_path, "-c", dir_.string(), "-n", std::to_string(rounds)});

    EXPECT_EQ(text_of(reader.read_line().value_or(""), "g"), "<?>");
    background late_server({server_path, "--port", std::to_string(port)});
    ASSERT_TRUE(late_server.read_line()) << "the server did not start on port " << port;
    // Rounds that began before the server listened (a slow start, under
    // emulation or load) read nothing; a round after it reads the value.
    const std::string value = "<" + json_of("Int32") + ">";
    bool read_once_up = false;
    for (int i = 1; i < rounds && !read_once_up; ++i)
        read_once_up = text_of(reader.read_line().value_or(""), "g") == value;
    EXPECT_TRUE(read_once_up) << "no round read the value once the server was up";
    reader.signal(SIGTERM);
    EXPECT_EQ(reader.wait_exit(), 0);
}

class ReaderStop : public Reader, public testing::WithParamInterface<int> {};

// The group's period is an hour: the signal comes during the wait after the
// first read, and must end it at once.
TEST_P(ReaderStop, SignalEndsTheWaitCleanly)
{
    write_package(package(url_, group({"hourly", 3600, 0, {"int32"}})));
    background reader({reader_path, "-c", dir_.string()});

    std::optional<std::string> first = reader.read_line();
    ASSERT_TRUE(first);
    EXPECT_EQ(text_of(*first, "hourly"), "<" + json_of("Int32") + ">");
    reader.signal(GetParam());
    EXPECT_EQ(reader.wait_exit(), 0);
    EXPECT_EQ(reader.read_line(1000), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReaderStop, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(Reader, RefusesWhatItCannotRun)
{
    struct refusal {
        const char *what;
        std::vector<std::string> args;
        std::string package;  // empty: no package file
        int exit_code;
    };
    const refusal cases[] = {
        {"no package", {"-n", "1"}, "", 1},
        {"no enabled group", {"-n", "1"}, package(url_, group({"g", 1, 0, {"int32"}, false})), 1},
        {"zero rounds", {"-n", "0"}, package(url_, ""), 2},
        {"rounds not a number", {"-n", "3x"}, package(url_, ""), 2},
        {"level too high", {"-d", "9"}, package(url_, ""), 2},
        {"unknown option", {"-x"}, package(url_, ""), 2},
        {"stray argument", {"more"}, package(url_, ""), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove(dir_ / "opcua_client", ignored);
        if (!c.package.empty())
            write_package(c.package);
        process_result r = run_reader(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

} // namespace

namespace {

// A stored server with security mode 2 and neither certificate nor key reads
// over the router's own identity, against a server that trusts it alone.
TEST_F(Reader, ReadsOverTheRouterIdentityInASecureMode)
{
    const test_certs::cert_set &certs = test_certs::certificates();
    e2e::demo_server secure({"--certificate", certs.server.certificate, "--key", certs.server.key,
                             "--trust", test_identity::folder() + "/certificate.der"});
    ASSERT_FALSE(secure.url().empty()) << secure.startup_error();
    std::string text = package(secure.url(), group({"line1", 1, 0, {"int32"}}));
    text.replace(text.find("\toption security_mode '0'"), 25,
                 "\toption security_mode '2'\n\tlist tcl '" + certs.server.certificate + "'");
    write_package(text + test_identity::main_section(1));
    process_result r = run_reader({"-n", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
    EXPECT_EQ(text_of(lines[0], "line1"), "<" + json_of("Int32") + ">") << lines[0];
}

}  // namespace
