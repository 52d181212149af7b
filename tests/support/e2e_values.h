// What the plug-in should answer for a node of the demo server's address
// space: the value's JSON text, taken from the address-space table or, where
// the table leaves it out, encoded here from the value the server holds.
#pragma once

#include "address_space.h"

#include <nlohmann/json.hpp>

#include <string>

namespace e2e {

// The JSON text of the row's value as the client encodes it (prettyPrint,
// non-reversible), after it has crossed the wire in binary.
std::string expected_json(const demo::node_row &row);

// The server-node table of a request for that row: "name", "ns", "type", "id".
nlohmann::json node_table(const demo::node_row &row);
// The same for the row of that name (which must exist).
nlohmann::json node_table(const char *name);

}  // namespace e2e
