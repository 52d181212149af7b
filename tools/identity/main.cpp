// opcua-client-identity: makes the router's client identity ahead of its
// first use (an RSA key takes seconds on a router's CPU, and no call should
// wait for it) and shows it. Never the key.
#include "cfg/log_level.h"
#include "log/log.h"
#include "options.h"
#include "identity/client_identity.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// Faults reach standard error whatever the stored level says.
constexpr int least_level = 3;

int stored_level()
{
    int level = 1;
    return cfg_read_log_level(level) ? level : 1;
}

int run(const identity_options &options)
{
    log_init(0, std::max(least_level, stored_level()));
    const std::string dir = options.dir ? *options.dir : utl_identity_dir();
    std::optional<client_identity> identity =
        options.replace ? utl_replace_client_identity(dir) : utl_client_identity(dir, true);
    if (!identity) {
        std::fprintf(stderr, "opcua-client-identity: no client identity in '%s'\n", dir.c_str());
        return 1;
    }
    std::printf("folder: %s\napplication_uri: %s\nthumbprint: %s\n", dir.c_str(),
                identity->application_uri.c_str(), identity->thumbprint.c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    identity_options options;
    switch (identity_parse_options(argc, argv, options)) {
    case IDENTITY_RUN:
        break;
    case IDENTITY_HELP_SHOWN:
        return 0;
    case IDENTITY_USAGE_ERROR:
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "opcua-client-identity: %s\n", e.what());
        return 1;
    }
}
