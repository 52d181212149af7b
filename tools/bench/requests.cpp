#include "requests.h"

#include <cxx/blobmsg_json.h>

#include <nlohmann/json.hpp>

#include "address_space.h"

using nlohmann::json;

namespace {

// How long the plug-in waits for the server; far above any round trip here.
constexpr int server_timeout_ms = 10000;

json server_options(const std::string &url)
{
    return {{"url", url}, {"timeout", server_timeout_ms}, {"identity", 0}, {"security_mode", 0}};
}

// "n" and 7 make "n7". (Written out: g++ 12 at -O3 warns wrongly about
// a literal added to a temporary string.)
std::string numbered(const char *prefix, int i)
{
    std::string s(prefix);
    s += std::to_string(i);
    return s;
}

json server_node(int i)
{
    return {{"name", demo::bench_id(i)}, {"ns", "1"}, {"type", "1"}, {"id", demo::bench_id(i)}};
}

json value_group(int values, const std::string &url)
{
    json group_values = json::array(), nodes = json::array();
    for (int i = 0; i < values; ++i) {
        std::string node = numbered("n", i);
        group_values.push_back(
            {{"name", numbered("v", i)}, {"enabled", 1}, {"server_node", node}});
        json n = server_node(i);
        n["node_id"] = node;
        n["server_id"] = "s0";
        nodes.push_back(n);
    }
    json server = server_options(url);
    server["id"] = "s0";
    return {{"group",
             {{"name", "bench"}, {"enabled", 1}, {"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
              {"fail_mode", 0}}},
            {"group_values", group_values},
            {"server_nodes", nodes},
            {"servers", json::array({server})}};
}

} // namespace

std::string bench_case::label() const
{
    if (method == "test_value_group")
        return method + " " + std::to_string(values);
    return method;
}

std::vector<bench_case> standard_cases()
{
    return {{"test_server", 0},      {"test_server_node", 1}, {"test_value", 1},
            {"test_value_group", 1}, {"test_value_group", 10}, {"test_value_group", 100}};
}

std::string bench_node_id(int i)
{
    return demo::bench_id(i);
}

std::string request_json(const bench_case &c, const std::string &url)
{
    json request;
    if (c.method == "test_server")
        request = server_options(url);
    else if (c.method == "test_server_node")
        request = {{"server", server_options(url)}, {"server_node", server_node(0)}};
    else if (c.method == "test_value")
        request = {{"group_value", {{"name", "v0"}, {"enabled", 1}}},
                   {"server", server_options(url)},
                   {"server_node", server_node(0)}};
    else
        request = value_group(c.values, url);
    return request.dump();
}

request_message::request_message(const std::string &json_text)
{
    ok_ = blob_buf_init(&buf_, 0) == 0 && blobmsg_add_json_from_string(&buf_, json_text.c_str());
}

request_message::~request_message()
{
    blob_buf_free(&buf_);
}
