// The floor of each case: the least a plain client of the same OPC UA stack
// does for the same answer, timed to that answer. A later call knows the
// server's endpoint, as the plug-in remembers it: the channel (HEL, OPN), the
// session (create, activate) and the method's requests, nothing else. A
// first call asks GetEndpoints on the channel and waits for its answer
// before the session. Reads ask the four attributes the plug-in reads of every node
// in one Read; a browse asks the node's children, then their own children
// and the variables' data types in one go. The session is closed after the
// clock has stopped.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

enum class floor_kind {
    session,   // test_server
    read,      // test_server_node, test_value, a group on one server
    endpoints, // list_endpoints: a channel and GetEndpoints, no session
    browse,    // browse_node
};

struct floor_request {
    floor_kind kind = floor_kind::session;
    std::vector<std::string> urls;      // several: the servers of one group, at once
    std::vector<std::string> node_ids;  // read: string identifiers in namespace 1, per server
    unsigned browse_numeric_id = 0;     // browse: a numeric node of namespace 1
    bool first = false;                 // the endpoint is not known yet
};

struct floor_result {
    bool ok = false;
    std::chrono::steady_clock::time_point answered{};
    int items = 0;    // values read, endpoints listed or children found
    std::string text; // read: the values' JSON texts, comma-separated within brackets
};

// The endpoints that later floor calls know, learnt once per URL outside any timing.
class known_endpoints {
public:
    known_endpoints();
    ~known_endpoints();
    known_endpoints(const known_endpoints &) = delete;
    known_endpoints &operator=(const known_endpoints &) = delete;
    // False when the server offered no None endpoint with an anonymous login.
    bool learn(const std::string &url);
    struct entry;
    const entry *find(const std::string &url) const;

private:
    std::vector<std::unique_ptr<entry>> entries_;
};

// One call, from now until its answer (the clock is the caller's).
floor_result floor_call(const floor_request &request, const known_endpoints &known);
