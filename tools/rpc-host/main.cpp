// rpc-host: loads the plug-in as the router vendor's RPC daemon does (its
// init entry returns the object) and publishes the object on the real ubusd:
// on a running one (serve), or on a private one for one ubus command.
#include "commands.h"
#include "loaded_plugin.h"
#include "options.h"
#include "syslog_sink.h"
#include "namespaces.h"

#include <cxx/uloop.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

std::vector<std::string> ubus_arguments(const host_options &o)
{
    std::vector<std::string> args;
    if (o.command == "list")
        args = {"-v", "list"};
    else
        args = {"call"};
    args.insert(args.end(), o.args.begin(), o.args.end());
    return args;
}

int run(const host_options &o)
{
    if (o.confdir && setenv("UCI_CONFIG_DIR", o.confdir->c_str(), 1) != 0) {
        perror("setenv");
        return 1;
    }
    if (o.command != "serve")
        enter_private_namespaces();
    syslog_sink_show(o.show_log);
    uloop_init();
    loaded_plugin plugin(o.plugin.empty() ? default_plugin_path() : o.plugin);
    int status = 1;
    if (!plugin.object())
        fprintf(stderr, "%s\n", plugin.error().c_str());
    else if (o.command == "serve")
        status = serve(o.socket, plugin);
    else
        status = run_ubus_command(plugin, ubus_arguments(o));
    uloop_done();
    fflush(stdout);
    return status;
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
