/*
 * Turns the command line into a bench_options, starting from the defaults in the struct and
 * overwriting a field for each option given. parse_bench_options walks the arguments, and apply
 * matches a name with its value and has numbers checked by to_number. The first argument that
 * fails ends the parse, so a caller gets a complete set of options or none.
 */
#include "bench_options.h"

#include <cstdlib>
#include <vector>

const char *const bench_usage =
    "usage: opcua-bench [--host FILE] [--server-bin FILE] [--rounds N] [--later N]\n"
    "                   [--rtt-ms N] [--mixed-calls N] [--no-memory] [--only TEXT]\n"
    "  Calls every session method of the plug-in through rpc-host serve on a private\n"
    "  ubusd, against three demo servers on loopback, directly and through delay\n"
    "  relays, beside a plain client of the same stack doing the least for the same\n"
    "  answer; prints median times to the answer, round trips, memory and size.\n"
    "  --only TEXT runs the cases whose name holds TEXT.\n";

namespace {

bool to_number(const std::string &text, double low, double high, double &out)
{
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The empty test is needed because strtod stops at the terminator there, as after a full
    // number. The range test is negated so that "nan", which fails both comparisons, is refused.
    if (text.empty() || *end != '\0' || !(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

// One option with its value; false when the value is bad or the option unknown.
bool apply(bench_options &o, const std::string &name, const std::string &value)
{
    // Ranges are tested before the cast: "--rounds 2.7" gives 2, while "0.9" is refused. A number
    // out of range matches no branch and ends as an unknown option does.
    double v = 0;
    if (name == "--host")
        o.host = value;
    else if (name == "--only")
        o.only = value;
    else if (name == "--server-bin")
        o.server_bin = value;
    else if (name == "--rounds" && to_number(value, 1, 1000, v))
        o.rounds = static_cast<int>(v);
    else if (name == "--later" && to_number(value, 1, 1000, v))
        o.later = static_cast<int>(v);
    else if (name == "--rtt-ms" && to_number(value, 0, 10000, v))
        o.rtt_ms = v;
    else if (name == "--mixed-calls" && to_number(value, 1, 1000000, v))
        o.mixed_calls = static_cast<int>(v);
    else
        return false;
    return !value.empty();
}

} // namespace

std::optional<bench_options> parse_bench_options(int argc, char **argv, std::string &error)
{
    bench_options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--no-memory") {
            o.memory = false;
        } else if (i + 1 >= args.size() || !apply(o, args[i], args[i + 1])) {
            error = "bad option " + args[i];
            return std::nullopt;
        } else {
            ++i;
        }
    }
    return o;
}
