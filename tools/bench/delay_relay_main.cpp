// opcua-delay-relay: forwards a loopback TCP port to an OPC UA server, adding
// a delay to each direction, and counts the client's requests.
//
//   opcua-delay-relay --listen PORT --target HOST:PORT --delay-ms N [--control]
//
// PORT 0 takes an ephemeral port. The first line on standard output is
// "listening PORT". N milliseconds (fractions allowed) are added to each
// direction, so N/2 gives a round trip of N. SIGUSR1 prints a "stats" line;
// each client that closes prints a "closed" line. With --control, standard
// input takes the commands "stats" and "quit", and its end stops the relay.
#include "relay.h"

#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct arguments {
    relay_options options;
    bool control = false;
};

int usage()
{
    std::fprintf(stderr, "usage: opcua-delay-relay --listen PORT --target HOST:PORT "
                         "--delay-ms N [--control]\n"
                         "  HOST is a loopback address or localhost; N is added to each way\n");
    return 2;
}

bool parse_number(const char *text, double low, double high, double &out)
{
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

bool parse_arguments(int argc, char **argv, arguments &a)
{
    bool have_target = false;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        double v = 0;
        if (opt == "--control") {
            a.control = true;
        } else if (i + 1 >= argc) {
            return false;
        } else if (opt == "--listen" && parse_number(argv[i + 1], 0, 65535, v)) {
            a.options.listen_port = static_cast<uint16_t>(v);
            ++i;
        } else if (opt == "--delay-ms" && parse_number(argv[i + 1], 0, 60000, v)) {
            a.options.delay = std::chrono::microseconds(static_cast<long long>(v * 1000));
            ++i;
        } else if (opt == "--target" &&
                   parse_loopback_target(argv[i + 1], a.options.target_host,
                                         a.options.target_port)) {
            have_target = true;
            ++i;
        } else {
            return false;
        }
    }
    return have_target;
}

void print_stats(const delay_relay &relay)
{
    relay_stats s = relay.stats();
    std::printf("stats connections=%llu open=%llu requests=%llu chunks=%llu bytes_up=%llu "
                "bytes_down=%llu\n",
                (unsigned long long)s.connections, (unsigned long long)s.open,
                (unsigned long long)s.requests, (unsigned long long)s.chunks,
                (unsigned long long)s.bytes_up, (unsigned long long)s.bytes_down);
    std::fflush(stdout);
}

void print_closed(const relay_connection_summary &c)
{
    std::printf("closed connection=%llu requests=%llu chunks=%llu%s\n", (unsigned long long)c.id,
                (unsigned long long)c.requests, (unsigned long long)c.chunks,
                c.counting_lost ? " lost" : "");
    std::fflush(stdout);
}

// Reads one command line from standard input.
void serve_command(delay_relay &relay)
{
    char line[128];
    ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (n <= 0) {
        relay.stop();
        return;
    }
    line[n] = '\0';
    for (char *cmd = std::strtok(line, "\r\n"); cmd; cmd = std::strtok(nullptr, "\r\n")) {
        if (std::strcmp(cmd, "stats") == 0)
            print_stats(relay);
        else if (std::strcmp(cmd, "quit") == 0)
            relay.stop();
    }
}

int signal_descriptor()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

void serve_signal(int fd, delay_relay &relay)
{
    signalfd_siginfo info{};
    if (::read(fd, &info, sizeof info) != sizeof info)
        return;
    if (info.ssi_signo == SIGUSR1)
        print_stats(relay);
    else
        relay.stop();
}

} // namespace

int main(int argc, char **argv)
{
    arguments a;
    if (!parse_arguments(argc, argv, a))
        return usage();
    // Timers as exact as the kernel gives them: the delay is what is measured.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::string error;
    auto relay = delay_relay::create(a.options, error);
    if (!relay) {
        std::fprintf(stderr, "opcua-delay-relay: %s\n", error.c_str());
        return 1;
    }
    int sfd = signal_descriptor();
    if (sfd < 0) {
        std::perror("opcua-delay-relay: signalfd");
        return 1;
    }
    relay->watch(sfd, [&] { serve_signal(sfd, *relay); });
    if (a.control)
        relay->watch(STDIN_FILENO, [&] { serve_command(*relay); });
    relay->on_client_closed(print_closed);
    std::printf("listening %u\n", relay->port());
    std::fflush(stdout);
    int rc = relay->run();
    close(sfd);
    return rc == 0 ? 0 : 1;
}
