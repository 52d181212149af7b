// The reason of a group's reply, about the group's own outcome.
#pragma once

#include "cfg/model.h"

#include <string>

// The group's own outcome: how many of its enabled values failed and the
// first that failed in reading order (first_failure, noted by the reads),
// then how many values were left out at loading and why the first was.
// Empty when every value was loaded and read. result is what
// utl_extract_values returned (0 or 1).
std::string utl_group_reason(const value_group &g, int result, const std::string &first_failure);
