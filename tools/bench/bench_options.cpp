#include "bench_options.h"

#include <cstdlib>
#include <vector>

const char *const bench_usage =
    "usage: opcua-bench [--plugin FILE] [--server URL | --server-bin FILE] [--runs N]\n"
    "                   [--rtt-ms N] [--growth-calls N] [--no-memory]\n"
    "  Calls the plug-in's four methods against the OPC UA server on loopback and\n"
    "  through a delay relay, beside a plain open62541 client doing the same reads,\n"
    "  and prints the median times, the requests sent, memory and size.\n"
    "  --server URL uses a running server; otherwise the demo server is started.\n";

namespace {

bool to_number(const std::string &text, double low, double high, double &out)
{
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

// One option with its value; false when the value is bad or the option unknown.
bool apply(bench_options &o, const std::string &name, const std::string &value)
{
    double v = 0;
    if (name == "--plugin")
        o.plugin = value;
    else if (name == "--server")
        o.server_url = value;
    else if (name == "--server-bin")
        o.server_bin = value;
    else if (name == "--runs" && to_number(value, 1, 1000, v))
        o.runs = static_cast<int>(v);
    else if (name == "--rtt-ms" && to_number(value, 0, 10000, v))
        o.rtt_ms = v;
    else if (name == "--growth-calls" && to_number(value, 1, 1000000, v))
        o.growth_calls = static_cast<int>(v);
    else if (name == "--probe-growth" && to_number(value, 1, 1000000, v)) {
        o.probe = "growth";
        o.probe_count = static_cast<int>(v);
    } else
        return false;
    return !value.empty();
}

} // namespace

std::optional<bench_options> parse_bench_options(int argc, char **argv, std::string &error)
{
    bench_options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        double v = 0;
        if (args[i] == "--no-memory") {
            o.memory = false;
        } else if (args[i] == "--probe-peak" && i + 2 < args.size() &&
                   to_number(args[i + 2], 0, 1000, v)) {
            o.probe = "peak";
            o.probe_method = args[i + 1];
            o.probe_count = static_cast<int>(v);
            i += 2;
        } else if (i + 1 >= args.size() || !apply(o, args[i], args[i + 1])) {
            error = "bad option " + args[i];
            return std::nullopt;
        } else {
            ++i;
        }
    }
    return o;
}
