// The host's own syslog: records of the loaded plug-in go to standard error
// when shown, and nowhere otherwise.
#pragma once

void syslog_sink_show(bool show);
