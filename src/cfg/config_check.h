// The stored package as the reader loads it, told section by section: which
// sections load and, for each that is left out, why, in the words of the
// other reasons. An admin's question after saving.
#pragma once

#include "base/outcome.h"
#include "cfg/model.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct checked_section {
    std::string section;              // its UCI name
    std::string type;
    std::optional<std::string> name;  // option name, where it has one
    bool enabled = true;              // option enabled of servers, groups and values; else true
    bool loaded = false;
    std::string reason;               // why it is left out; empty when it loaded
    // The stored options in file order, lists as several texts; never a
    // password: a server section has password_set in its place.
    std::vector<std::pair<std::string, std::vector<std::string>>> options;
    std::optional<bool> password_set;
};

// The master that the reader would read (owned by the caller) into loaded,
// and in rows every section of the stored package in file order. Failed
// with the cause when the package does not load.
outcome cfg_check_stored_config(std::vector<checked_section> &rows, master *&loaded);
