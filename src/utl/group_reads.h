// A group's value reads, batched per server: the first enabled value of a
// server that is read takes the nodes of the later enabled values of that
// server into its request; those values then use the answers kept here.
// Log lines, counters and results stay those of reading the values one by one.
#pragma once

#include "cfg/model.h"
#include "utl/node_attributes.h"
#include "utl/vector.h"

#include <vector>

class group_reads {
public:
    explicit group_reads(value_group &g);

    // utl_extract_value on the value at position i.
    int extract(size_t i, utl_v *v);

private:
    value_group &group_;
    // The answers of each request made, as the request gave them; a batch
    // never changes size, so the pointers into it hold.
    std::vector<std::vector<node_attributes>> batches_;
    std::vector<node_attributes *> answers_;  // by position; null: none kept
};
