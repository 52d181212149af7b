// The process runner of the tests and the benchmark: what a child leaves,
// and that a child never outlives the process that started it.
#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(child_process, gives_exit_status_signal_and_both_outputs)
{
    child_process exits({"sh", "-c", "echo out; echo err >&2; exit 3"});
    std::string out, err;
    ASSERT_TRUE(exits.read_to_end(out, err, std::chrono::steady_clock::now() + 10s));
    child_exit e = exits.wait();
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(err, "err\n");
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.signal, 0);

    child_process killed({"sh", "-c", "kill -TERM $$"});
    e = killed.wait();
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.signal, SIGTERM);

    child_process missing({"/nonexistent/program"});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.wait().code, 127);
}

TEST(child_process, reads_lines_as_they_come_and_times_out_on_silence)
{
    child_process talker({"sh", "-c", "echo one; echo two; sleep 30"});
    std::string line;
    ASSERT_TRUE(talker.read_line(line, 10s));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(talker.read_line(line, 10s));
    EXPECT_EQ(line, "two");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(talker.read_line(line, 100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    talker.stop(0ms);
    EXPECT_FALSE(talker.running());
}

// What /proc says of pid: 'Z' for a zombie, 0 when it is gone.
char state_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

// A test killed by ctest's timeout leaves nothing running: the owner of a
// child here is a process of its own that is killed with SIGKILL.
TEST(child_process, dies_with_the_process_that_started_it)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        close(report[0]);
        child_process sleeper({"sleep", "60"});
        const pid_t pid = sleeper.pid();
        if (write(report[1], &pid, sizeof pid) != sizeof pid)
            _exit(1);
        pause();  // until killed, the child's owner never gets to stop it
        _exit(0);
    }
    close(report[1]);
    pid_t sleeper = -1;
    ASSERT_EQ(read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    close(report[0]);
    ASSERT_GT(sleeper, 0);
    ASSERT_NE(state_of(sleeper), 0);
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (state_of(sleeper) != 0 && state_of(sleeper) != 'Z' &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const char state = state_of(sleeper);
    EXPECT_TRUE(state == 0 || state == 'Z') << "the orphan still runs, state " << state;
}

}  // namespace
