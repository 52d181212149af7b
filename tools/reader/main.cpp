// opcua-reader: reads the stored configuration's value groups on their periods.
#include "cfg/master_loader.h"
#include "cfg/log_level.h"
#include "log/log.h"
#include "options.h"
#include "reader.h"
#include "stop.h"
#include "base/c_owner.h"
#include "cfg/dump.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

using master_ptr = c_owner<master, cfg_free_master>;

// The level that the plug-in reads, 1 when it cannot be read.
int stored_level()
{
    int level = 1;
    return cfg_read_log_level(level) ? level : 1;
}

int run(const reader_options &options)
{
    // This comes before the first configuration read: both the stored level and the package are
    // then taken from the folder given with -c, which replaces an inherited value.
    if (options.config_dir && setenv("UCI_CONFIG_DIR", options.config_dir->c_str(), 1) != 0) {
        std::perror("opcua-reader: setenv");
        return 1;
    }
    log_init(0, options.level ? *options.level : stored_level());
    // From here on a stop signal is blocked until the read loop waits, so one that comes during
    // the load is acted on at the first wait.
    if (reader_stop_init() != 0)
        return 1;
    // Owned here until after reader_run returns, because its plan points into the groups of this
    // model.
    master_ptr m(cfg_load_master_uci());
    if (!m) {
        const char *dir = std::getenv("UCI_CONFIG_DIR");
        std::fprintf(stderr, "opcua-reader: the package opcua_client in %s could not be loaded\n",
                     dir ? dir : "/etc/config");
        return 1;
    }
    utl_log_master(m.get());
    return reader_run(*m, options.rounds);
}

} // namespace

int main(int argc, char **argv)
{
    reader_options options;
    switch (reader_parse_options(argc, argv, options)) {
    case READER_RUN:
        break;
    case READER_HELP_SHOWN:
        return 0;
    case READER_USAGE_ERROR:
        // Status 2 sets a bad command line apart from a failed run, which gives 1.
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "opcua-reader: %s\n", e.what());
        return 1;
    }
}
