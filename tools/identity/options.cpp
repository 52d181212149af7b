/*
 * Turns the command line into identity_options and a result that tells main whether to run or to
 * stop. getopt walks the options, and each fault leaves through usage_error, which writes the
 * complaint and the help to standard error.
 */
#include "options.h"

#include <cstdio>
#include <unistd.h>

namespace {

void print_usage(FILE *to)
{
    std::fputs("usage: opcua-client-identity [-d DIR] [-f] [-h]\n"
               "Makes the router's OPC UA client certificate and key when they are missing\n"
               "and prints their folder, application URI and SHA-1 thumbprint.\n"
               "  -d DIR  the identity's folder (default: option main.identity_dir of the UCI\n"
               "          package opcua_client, or /etc/opcua_client)\n"
               "  -f      make a new identity in place of the present one\n"
               "  -h      show this help\n",
               to);
}

identity_parse_result usage_error(const char *what, const std::string &text)
{
    std::fprintf(stderr, "opcua-client-identity: invalid %s '%s'\n", what, text.c_str());
    print_usage(stderr);
    return IDENTITY_USAGE_ERROR;
}

} // namespace

identity_parse_result identity_parse_options(int argc, char **argv, identity_options &out)
{
    // getopt keeps its position in a global, so it is set back to let a process parse more than
    // once.
    optind = 1;
    opterr = 0;
    int c;
    // The leading colon makes getopt return ':' for a missing value, apart from '?' for an unknown
    // option.
    while ((c = getopt(argc, argv, ":d:fh")) != -1) {
        switch (c) {
        case 'd':
            // An empty folder is refused, so a dir that is set has at least one character.
            if (optarg[0] == '\0')
                return usage_error("folder", optarg);
            out.dir = optarg;
            break;
        case 'f':
            out.replace = true;
            break;
        case 'h':
            print_usage(stdout);
            // Help ends the parsing at once: with "-h -x" the unknown -x is not reported.
            return IDENTITY_HELP_SHOWN;
        case ':':
            return usage_error("option without its value", std::string("-") + char(optopt));
        default:
            return usage_error("option", std::string("-") + char(optopt));
        }
    }
    if (optind < argc)
        return usage_error("argument", argv[optind]);
    return IDENTITY_RUN;
}
