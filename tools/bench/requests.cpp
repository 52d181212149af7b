/*
 * Defines the benchmark's cases and turns each into two matching forms: the JSON request for the
 * plug-in and the floor_request for the direct client. Both forms take their nodes from
 * demo::bench_id() and the same browsed folder, so that the two answers can be compared. A change
 * to what one side asks for must be made on the other as well.
 */
#include "requests.h"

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

// The values of server k are read in the order of the servers.
json value_group(const bench_case &c, const std::vector<std::string> &urls)
{
    // Builds three flat lists joined by names: a group value names its node through server_node,
    // and a node names its server through server_id.
    json group_values = json::array(), nodes = json::array(), servers = json::array();
    for (int k = 0; k < c.servers; ++k) {
        json server = server_options(urls[static_cast<size_t>(k)]);
        server["id"] = numbered("s", k);
        servers.push_back(server);
        for (int i = 0; i < c.values; ++i) {
            // Numbers run on across servers, so names stay unique: with 10 values each, value 3 of
            // server 2 becomes n23 and v23. The node's own id starts again at bench_id(0) on each
            // server.
            std::string node = numbered("n", k * c.values + i);
            group_values.push_back({{"name", numbered("v", k * c.values + i)},
                                    {"enabled", 1},
                                    {"server_node", node}});
            json n = server_node(i);
            n["node_id"] = node;
            n["server_id"] = numbered("s", k);
            nodes.push_back(n);
        }
    }
    return {{"group",
             {{"name", "bench"}, {"enabled", 1}, {"prefix", "["}, {"midfix", ","}, {"postfix", "]"},
              {"fail_mode", 0}}},
            {"group_values", group_values},
            {"server_nodes", nodes},
            {"servers", servers}};
}

} // namespace

// The last two numbers of a row are the values per server and the servers; "group 3 servers x 10"
// thus reads 30 values in all.
std::vector<bench_case> standard_cases()
{
    return {{"test_server", "test_server", floor_kind::session, 0, 1},
            {"test_server_node", "test_server_node", floor_kind::read, 1, 1},
            {"test_value", "test_value", floor_kind::read, 1, 1},
            {"test_value_group 10", "test_value_group", floor_kind::read, 10, 1},
            {"test_value_group 100", "test_value_group", floor_kind::read, 100, 1},
            {"list_endpoints", "list_endpoints", floor_kind::endpoints, 0, 1},
            {"browse_node", "browse_node", floor_kind::browse, 0, 1},
            {"group 3 servers x 10", "test_value_group", floor_kind::read, 10, 3}};
}

std::string request_json(const bench_case &c, const std::vector<std::string> &urls)
{
    // Needs at least one url. The single-server methods use only this one, while a group takes the
    // first c.servers of the list.
    const std::string &url = urls.front();
    json request;
    // The method decides the shape of the request; a name not matched below is built as a value
    // group.
    if (c.method == "test_server" || c.method == "list_endpoints")
        request = server_options(url);
    else if (c.method == "test_server_node")
        request = {{"server", server_options(url)}, {"server_node", server_node(0)}};
    else if (c.method == "test_value")
        request = {{"group_value", {{"name", "v0"}, {"enabled", 1}}},
                   {"server", server_options(url)},
                   {"server_node", server_node(0)}};
    else if (c.method == "browse_node")
        request = {{"server", server_options(url)},
                   {"server_node", {{"ns", "1"}, {"type", "0"}, {"id", std::to_string(browsed_folder)}}}};
    else
        request = value_group(c, urls);
    return request.dump();
}

floor_request floor_of(const bench_case &c, const std::vector<std::string> &urls, bool first)
{
    floor_request r;
    r.kind = c.floor;
    // Copies exactly c.servers urls, so the caller must pass at least that many.
    r.urls.assign(urls.begin(), urls.begin() + c.servers);
    // Lists the nodes of one server only, even when the case has several servers.
    for (int i = 0; i < c.values; ++i)
        r.node_ids.push_back(demo::bench_id(i));
    r.browse_numeric_id = browsed_folder;
    r.first = first;
    return r;
}
