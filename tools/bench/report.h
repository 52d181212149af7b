// What opcua-bench prints: the machine, the table of cases, memory and size.
#pragma once

#include "measure.h"
#include "probes.h"

#include <cstdint>
#include <string>
#include <vector>

struct machine_facts {
    long cpus = 0;
    std::string cpu_model;
    std::string kernel;
    std::string stack_version;
};

machine_facts this_machine();
void print_machine(const machine_facts &m, int runs, double rtt_ms);
// rtt_ms: the relay's round trip, for the rows of the slow link.
void print_cases(const std::vector<case_result> &rows, const std::string &slow_link, double rtt_ms);
void print_peaks(const std::vector<std::pair<bench_case, peak_figures>> &peaks);
void print_growth(const growth_figures &g);
void print_size(int64_t stripped, int64_t unstripped);
