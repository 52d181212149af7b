// Syslog of the test process: the records that a loaded plug-in writes land
// in this process's own syslog functions (exported by the test executables,
// see tools/rpc-host/syslog.exports) and are kept in memory instead of being sent.
#pragma once

#include <string>

namespace test_plugin {

// Everything recorded since the last call, "LEVEL TEXT" one a line, and forgets it.
std::string take_syslog();

}  // namespace test_plugin
