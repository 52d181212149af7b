// The floor of each case: the least a plain open62541 client does for the
// same answer. It opens the same session (endpoint, anonymous identity,
// security None, the plug-in's timeouts), reads every attribute the plug-in
// needs of every node in one Read request, encodes the values as JSON, and
// closes the session without waiting on anything but the server's answers.
#pragma once

#include <string>
#include <vector>

struct floor_result {
    bool ok = false;
    int values_read = 0;
    std::string text; // the values' JSON texts, comma-separated within brackets
};

floor_result floor_session(const std::string &url, const std::vector<std::string> &node_ids,
                           unsigned timeout_ms);
