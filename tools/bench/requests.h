// The benchmark's cases and the request messages that the plug-in gets for
// them, built from JSON as `ubus call` would.
#pragma once

#include <cxx/blob.h>

#include <string>
#include <vector>

struct bench_case {
    std::string method; // test_server, test_server_node, test_value, test_value_group
    int values = 0;     // nodes read: 0 for test_server, 1 or the group's size
    std::string label() const;
};

// test_server; test_server_node; test_value; test_value_group with 1, 10, 100 values.
std::vector<bench_case> standard_cases();

// The open62541 text form of the benchmark node i: namespace 1, string identifier.
std::string bench_node_id(int i);

// The request of a case for the server at url, as JSON text.
std::string request_json(const bench_case &c, const std::string &url);

// Owns a blob buffer holding a request message.
class request_message {
public:
    // false from ok() when the JSON did not convert.
    explicit request_message(const std::string &json);
    ~request_message();
    request_message(const request_message &) = delete;
    request_message &operator=(const request_message &) = delete;
    bool ok() const { return ok_; }
    struct blob_attr *head() const { return buf_.head; }

private:
    struct blob_buf buf_ {};
    bool ok_ = false;
};
