// The read loop of opcua-reader.
#pragma once

#include "cfg/model.h"

// Reads every enabled value group of m on its period, one output line per
// read, until each group had `rounds` reads (0: until stopped) or a stop
// signal came. 0 when it ended so, 1 when there was nothing to read or the
// output could not be written. The sessions stay open from one round to the
// next and are closed before it returns.
int reader_run(master &m, long rounds);
