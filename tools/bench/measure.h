// Runs the cases on one link: the plug-in through the daemons and its floor,
// each a first call (a daemon, or a client, that knows nothing of the
// server) and later calls, timed to the answer, with the round trips that
// the link's relays saw before it.
#pragma once

#include "bench_daemons.h"
#include "bus_client.h"
#include "floor_client.h"
#include "relay_thread.h"
#include "requests.h"

#include <string>
#include <vector>

// Where the calls go: one relay in front of each server.
struct bench_link {
    std::string name;
    std::vector<std::string> urls;
    std::vector<relay_thread *> relays;
};

struct timed_figures {
    double plugin_ms = 0, floor_ms = 0;
    double plugin_trips = 0, floor_trips = 0;
};

struct case_result {
    bench_case c;
    std::string link;
    timed_figures first, later;
    bool plugin_ok = false, floor_ok = false;
    bool same_answer = false; // the plug-in told what the floor found
};

struct run_shape {
    int rounds = 1; // each: a first call and `later` calls, of each side
    int later = 1;
};

class case_runner {
public:
    case_runner(bench_daemons &daemons, bus_client &bus, known_endpoints &known, run_shape shape)
        : daemons_(daemons), bus_(bus), known_(known), shape_(shape)
    {
    }
    case_result run(const bench_case &c, const bench_link &link);

private:
    struct sample {
        double ms = 0;
        int trips = 0;
        bool ok = false;
    };
    sample plugin_call(const bench_case &c, const bench_link &link, std::string &reply);
    sample floor_call_on(const bench_case &c, const bench_link &link, bool first,
                         floor_result &result);

    bench_daemons &daemons_;
    bus_client &bus_;
    known_endpoints &known_;
    run_shape shape_;
};

// The plug-in's reply (JSON) tells what the floor found.
bool same_answer(const bench_case &c, const std::string &reply_json, const floor_result &floor);

// A call of a case through the daemons, untimed: its reply was error 0.
bool plugin_call_ok(bus_client &bus, const bench_case &c, const std::vector<std::string> &urls);
