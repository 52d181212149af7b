// Memory figures of the plug-in's calls, each taken in a fresh process that
// holds nothing but the loaded plug-in, so that the figures are the host's.
#pragma once

#include "requests.h"

#include <cstdint>
#include <string>

struct probe_target {
    std::string plugin;
    std::string url;
};

struct peak_figures {
    bool ok = false;
    int64_t idle_kib = 0;       // resident after loading and init, before any call
    int64_t first_peak_kib = 0; // highest resident size during the first call
    int64_t later_base_kib = 0; // resident before a later call
    int64_t later_peak_kib = 0; // highest resident size during that later call
    bool peak_reset = false;    // the kernel let each call start a peak of its own
};

struct growth_figures {
    bool ok = false;
    int calls = 0;
    int failed = 0;          // calls that did not reply error 0
    int64_t warm_kib = 0;    // resident after the warm-up calls
    int64_t after_kib = 0;   // resident after the counted calls
};

// In the parent: start `self` as a probe and read what it found.
peak_figures measure_peak(const std::string &self, const probe_target &t, const bench_case &c);
growth_figures measure_growth(const std::string &self, const probe_target &t, int calls);

// In the probe process: the work behind --probe-peak and --probe-growth;
// prints one line and returns the exit status.
int run_peak_probe(const probe_target &t, const bench_case &c);
int run_growth_probe(const probe_target &t, int calls);
