// The benchmark's cases: each method's request as `ubus call` takes it, and
// what its floor does for the same answer.
#pragma once

#include "floor_client.h"

#include <string>
#include <vector>

struct bench_case {
    std::string label;
    std::string method;
    floor_kind floor = floor_kind::session;
    int values = 0;  // nodes read on each server
    int servers = 1; // the group's servers; the others take the first
};

// Every session method, a group of 10 and one of 100 values on one server,
// and a group of 10 values on each of three servers.
std::vector<bench_case> standard_cases();

// The request of a case for the servers at urls (at least c.servers), as JSON text.
std::string request_json(const bench_case &c, const std::vector<std::string> &urls);

// What the floor of a case asks of the servers at urls.
floor_request floor_of(const bench_case &c, const std::vector<std::string> &urls, bool first);

// The demo server's folder that browse_node lists: "Demo", numeric 1000 in namespace 1.
inline constexpr unsigned browsed_folder = 1000;
