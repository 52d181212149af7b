// opcua-demo-server: the project's OPC UA server for the demo and the
// end-to-end tests.
#include <csignal>
#include <cstdio>
#include <exception>

#include "options.h"

namespace {

// The type a signal handler may write; volatile makes the loop read it anew each time.
volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

void install_handlers() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int run(const demo::server_options &options) {
    demo::server server(options);
    server.start();
    std::printf("listening on %s\n", server.url().c_str());
    // Standard output into a pipe is buffered, and a program waiting for this line would not see
    // it without the flush.
    std::fflush(stdout);
    while (!stop_requested)
        server.iterate(true);
    server.shutdown();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string error;
    auto options = demo::parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "opcua-demo-server: %s\n%s", error.c_str(), demo::usage_text);
        return 2;
    }
    // Set before the server is built, so a signal during start-up still ends in an orderly
    // shutdown.
    install_handlers();
    try {
        return run(*options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "opcua-demo-server: %s\n", e.what());
        return 1;
    }
}
