// The UCI file reader of this stand-in: package text to sections.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uci_parse {

struct option {
    std::string name;
    bool list = false;
    std::vector<std::string> values; // one for a plain option
};

struct section {
    std::string type;
    std::string name; // generated for an anonymous section
    bool anonymous = false;
    std::vector<option> options;
};

// Letters, digits and '_', at least one.
bool valid_name(std::string_view s);

// The sections of a package text in file order, or nothing when a line is
// malformed: a package either reads whole or not at all.
std::optional<std::vector<section>> parse(std::string_view text);

} // namespace uci_parse
