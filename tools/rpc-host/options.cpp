/*
 * Turns the command line into host_options in two steps: getopt takes the options up to the first
 * plain word, then that word becomes the command and the rest its arguments. Any mismatch prints
 * the usage and gives nothing, so a returned value has a known command with a fitting number of
 * arguments.
 */
#include "options.h"

#include <cstdio>
#include <unistd.h>

void print_usage(const char *program)
{
    fprintf(stderr,
            "Usage: %s [-p PLUGIN] [-c CONFDIR] [-l] [-s SOCKET] COMMAND\n"
            "Commands:\n"
            " - serve                          publish the object on ubusd until a signal\n"
            " - list [OBJECT]                  the published object and its methods\n"
            " - call OBJECT METHOD [MESSAGE]   call a method with a JSON message\n"
            "list and call publish the object on a private ubusd and run the ubus\n"
            "command there.\n"
            "Options:\n"
            " -p PLUGIN    the plug-in to load (default: opcua_client.so beside the host)\n"
            " -c CONFDIR   the UCI configuration folder (sets UCI_CONFIG_DIR)\n"
            " -l           show the plug-in's syslog records on standard error\n"
            " -s SOCKET    ubusd's socket for serve (default: ubusd's own)\n",
            program);
}

namespace {

// An unknown command fits no count, so this also rejects misspelled commands.
bool arity_fits(const host_options &o)
{
    if (o.command == "serve")
        return o.args.empty();
    if (o.command == "list")
        return o.args.size() <= 1;
    if (o.command == "call")
        return o.args.size() == 2 || o.args.size() == 3;
    return false;
}

} // namespace

std::optional<host_options> parse_options(int argc, char **argv)
{
    host_options o;
    // getopt keeps its position in a global; setting it back lets parse_options start afresh on
    // each call.
    optind = 1;
    int c;
    // '+': options end at the command, so a message may start with '-'.
    while ((c = getopt(argc, argv, "+p:c:ls:")) != -1) {
        switch (c) {
        case 'p':
            o.plugin = optarg;
            break;
        case 'c':
            o.confdir = optarg;
            break;
        case 'l':
            o.show_log = true;
            break;
        case 's':
            o.socket = optarg;
            break;
        // getopt returns '?' for an unknown option and for one that lacks its value; both end
        // here.
        default:
            print_usage(argv[0]);
            return std::nullopt;
        }
    }
    if (optind >= argc) {
        print_usage(argv[0]);
        return std::nullopt;
    }
    o.command = argv[optind];
    // For "rpc-host -l call obj get {}" argc is 6 and optind 2, so the command is "call" and args
    // holds the three words after it.
    o.args.assign(argv + optind + 1, argv + argc);
    if (!arity_fits(o)) {
        print_usage(argv[0]);
        return std::nullopt;
    }
    return o;
}
