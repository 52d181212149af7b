// Command line of opcua-bench.
#pragma once

#include <optional>
#include <string>

struct bench_options {
    std::string host;       // default: rpc-host beside the program
    std::string server_bin; // default: opcua-demo-server beside the program
    int rounds = 5;         // each: a first call and `later` calls
    int later = 5;
    double rtt_ms = 50;
    int mixed_calls = 1000;
    bool memory = true;
    std::string only;       // the cases whose label holds this text; empty: all
};

extern const char *const bench_usage;

// The options, or nothing with the reason in error.
std::optional<bench_options> parse_bench_options(int argc, char **argv, std::string &error);
