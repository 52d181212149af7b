// The host's command line: rpc-host [-p PLUGIN] [-c CONFDIR] [-l] [-s SOCKET] COMMAND ...
#pragma once

#include <optional>
#include <string>
#include <vector>

struct host_options {
    std::string plugin;                 // empty: the plug-in beside the host
    std::optional<std::string> confdir; // becomes UCI_CONFIG_DIR
    bool show_log = false;
    std::string socket;                 // ubusd's, for serve; empty: its default
    std::string command;                // "serve", "list" or "call"
    std::vector<std::string> args;      // the command's own arguments
};

// The options, or nothing (after a message on standard error) when the
// command line is not understood.
std::optional<host_options> parse_options(int argc, char **argv);
void print_usage(const char *program);
