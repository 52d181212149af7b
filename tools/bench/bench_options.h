// Command line of opcua-bench.
#pragma once

#include <optional>
#include <string>

struct bench_options {
    std::string plugin;     // default: opcua_client.so beside the program
    std::string server_url; // a running server; empty: start server_bin
    std::string server_bin; // default: opcua-demo-server beside the program
    int runs = 7;
    double rtt_ms = 50;
    int growth_calls = 1000;
    bool memory = true;
    // The probe modes that the benchmark starts itself in.
    std::string probe;      // "peak" or "growth"
    std::string probe_method;
    int probe_count = 0;    // the group's values, or the growth run's calls
};

extern const char *const bench_usage;

// The options, or nothing with the reason in error.
std::optional<bench_options> parse_bench_options(int argc, char **argv, std::string &error);
