// rpc-host: loads the plug-in as the RPC daemon does, then lists its object or
// calls one of its methods as `ubus -v list` and `ubus call` do.
#include "commands.h"
#include "loaded_plugin.h"
#include "options.h"
#include "syslog_sink.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

int run(const host_options &o)
{
    if (o.confdir && setenv("UCI_CONFIG_DIR", o.confdir->c_str(), 1) != 0) {
        perror("setenv");
        return 1;
    }
    syslog_sink_show(o.show_log);
    loaded_plugin plugin(o.plugin.empty() ? default_plugin_path() : o.plugin);
    if (!plugin.object()) {
        fprintf(stderr, "%s\n", plugin.error().c_str());
        return 1;
    }
    int status = o.command == "list" ? list_command(*plugin.object(), o.args)
                                     : call_command(*plugin.object(), o.args);
    fflush(stdout);
    if (status == command_reported)
        return 255;
    if (status != 0)
        fprintf(stderr, "Command failed: %s\n", ubus_strerror(status));
    return status > 0 && status < 255 ? status : (status ? 1 : 0);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        auto options = parse_options(argc, argv);
        if (!options)
            return 2;
        return run(*options);
    } catch (const std::exception &e) {
        fprintf(stderr, "rpc-host: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "rpc-host: unexpected failure\n");
    }
    return 1;
}
