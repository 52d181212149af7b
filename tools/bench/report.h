// What opcua-bench prints: the machine, the table of cases, memory and size.
#pragma once

#include "measure.h"

#include <cstdint>
#include <string>
#include <vector>

struct machine_facts {
    long cpus = 0;
    std::string cpu_model;
    std::string kernel;
    std::string stack_version;
};

struct memory_figures {
    bench_case c;
    long long idle_kib = -1, first_peak_kib = -1; // a fresh daemon; its peak during the first call
};

struct mixed_figures {
    int calls = 0, failed = 0;
    long long idle_kib = -1, warm_kib = -1, after_kib = -1, peak_kib = -1;
};

machine_facts this_machine();
void print_machine(const machine_facts &m, int rounds, int later, double rtt_ms);
// bus_ms: a call answered by the host at once, through the bus.
void print_cases(const std::vector<case_result> &rows, double bus_ms);
void print_memory(const std::vector<memory_figures> &firsts, bool peak_reset,
                  const mixed_figures &mixed);
void print_size(int64_t stripped, int64_t unstripped);
