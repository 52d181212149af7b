// Runs the cases: the plug-in's call and its floor, alternately, on one link,
// with the median wall time of each and the requests each sent.
#pragma once

#include "floor_client.h"
#include "plugin_host.h"
#include "relay_thread.h"
#include "requests.h"

#include <string>

// Where the calls go: a URL, and the relay that counts requests on the way
// (the link's own relay, or a relay without delay beside a direct link).
struct bench_link {
    std::string name;
    std::string url;
    std::string counting_url;
    relay_thread *counter = nullptr;
    bool counted_while_timed = false; // url and counting_url are the same relay
};

struct case_result {
    bench_case c;
    std::string link;
    double plugin_ms = 0, floor_ms = 0;
    double plugin_requests = -1, floor_requests = -1;
    bool plugin_ok = false, floor_ok = false;
    bool same_answer = false; // the plug-in's text is the floor's
};

class case_runner {
public:
    case_runner(plugin_host &plugin, int runs) : plugin_(plugin), runs_(runs) {}
    case_result run(const bench_case &c, const bench_link &link);

private:
    struct sample {
        double ms = 0;
        double requests = -1;
    };
    bool call_plugin(const bench_case &c, const std::string &url, std::string &result);
    floor_result call_floor(const bench_case &c, const std::string &url);
    void count_only(const bench_case &c, const bench_link &link, case_result &r);

    plugin_host &plugin_;
    int runs_;
};

// A call's reply text and the floor's text tell the same values.
bool same_answer(const bench_case &c, const std::string &plugin_text, const floor_result &floor);
