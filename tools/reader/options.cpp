/*
 * Turns the reader's command line into reader_options and a result for main. getopt splits the
 * options, parse_number checks the numeric ones against their range, and usage_error ends the
 * parsing at the first fault, so out may hold the options before it.
 */
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void print_usage(FILE *to)
{
    std::fputs("usage: opcua-reader [-c CONFDIR] [-n ROUNDS] [-d LEVEL] [-h]\n"
               "Reads every enabled value group of the UCI package \"opcua_client\" on its\n"
               "period and writes one line per read: time, group section, output text.\n"
               "  -c CONFDIR  folder of the UCI packages (default: $UCI_CONFIG_DIR or /etc/config)\n"
               "  -n ROUNDS   stop after ROUNDS reads of every group (default: run until stopped)\n"
               "  -d LEVEL    log level on standard error, 0 to 8 (default: option main.debug, or 1)\n"
               "  -h          show this help\n",
               to);
}

// A whole decimal number within [min;max].
bool parse_number(const char *text, long min, long max, long &out)
{
    char *end = nullptr;
    // strtol leaves errno alone on success, so an old error would otherwise refuse a good number.
    errno = 0;
    long n = std::strtol(text, &end, 10);
    // "12x" stops at the x and is refused, an empty text leaves end at its start, and a number too
    // large for long sets ERANGE.
    if (errno != 0 || end == text || *end != '\0' || n < min || n > max)
        return false;
    out = n;
    return true;
}

reader_parse_result usage_error(const char *what, const std::string &text)
{
    std::fprintf(stderr, "opcua-reader: invalid %s '%s'\n", what, text.c_str());
    print_usage(stderr);
    return READER_USAGE_ERROR;
}

} // namespace

reader_parse_result reader_parse_options(int argc, char **argv, reader_options &out)
{
    // The global position of getopt is set back so that a second parse starts at the first
    // argument again.
    optind = 1;
    opterr = 0;
    int c;
    long n = 0;
    while ((c = getopt(argc, argv, ":c:n:d:h")) != -1) {
        switch (c) {
        case 'c':
            if (optarg[0] == '\0')
                return usage_error("folder", optarg);
            out.config_dir = optarg;
            break;
        case 'n':
            // The least is 1 because rounds uses 0 for no limit, which is had by leaving -n out.
            // The upper bound also fits a long of 32 bits.
            if (!parse_number(optarg, 1, 1000000000L, n))
                return usage_error("number of rounds", optarg);
            // A repeated option overwrites the earlier value, so "-n 2 -n 5" reads five rounds.
            out.rounds = n;
            break;
        case 'd':
            if (!parse_number(optarg, 0, 8, n))
                return usage_error("log level", optarg);
            // The range check has left 0 to 8, so the narrowing loses nothing.
            out.level = static_cast<int>(n);
            break;
        case 'h':
            print_usage(stdout);
            return READER_HELP_SHOWN;
        case ':':
            // optopt holds the letter concerned: a final "-n" without a value is reported as '-n'.
            return usage_error("option without its value", std::string("-") + char(optopt));
        default:
            return usage_error("option", std::string("-") + char(optopt));
        }
    }
    if (optind < argc) {
        return usage_error("argument", argv[optind]);
    }
    return READER_RUN;
}
