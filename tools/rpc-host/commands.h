// The two commands of the host, as the ubus client runs them. Each returns
// the ubus status of the command (0 on success), or command_reported for a
// failure that it has reported itself.
#pragma once

#include <libubus.h>

#include <string>
#include <vector>

constexpr int command_reported = -1;

// args: [OBJECT]
int list_command(const ubus_object &obj, const std::vector<std::string> &args);
// args: OBJECT METHOD [MESSAGE]
int call_command(ubus_object &obj, const std::vector<std::string> &args);
