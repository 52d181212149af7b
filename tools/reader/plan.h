// Which enabled value group is read next, and when.
#pragma once

#include "cfg/model.h"

#include <ctime>
#include <vector>

struct planned_group {
    value_group *group;
    timespec due {};  // CLOCK_MONOTONIC
    long reads = 0;
};

class reader_plan {
public:
    // The enabled groups of m, each due at once; rounds 0 keeps them for ever.
    reader_plan(master &m, long rounds);
    bool empty() const { return groups_.empty(); }
    // The group due first; on a tie the one that comes first in the configuration.
    planned_group &next();
    // Counts a read of g and schedules its next one; after its last round g
    // leaves the plan (and the reference is gone).
    void read_done(planned_group &g);

private:
    std::vector<planned_group> groups_;
    long rounds_;
};
