// Service answers as a hostile or careless server may send them, encoded as
// the stack's binary encoding lays them out: a type's NodeId, then the
// response. Built byte by byte where the stack would never encode such an
// answer (arrays of millions of elements of one byte each), so that a test
// can hand them to the stack's decoder or send them from a crafted server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crafted {

using bytes = std::vector<uint8_t>;

// The built-in type of a Variant array's elements, each encoded in one
// byte: a false Boolean, or an empty LocalizedText, Variant, DataValue or
// DiagnosticInfo.
enum class element : uint8_t {
    boolean = 1,
    localized_text = 21,
    data_value = 23,
    variant = 24,
    diagnostic_info = 25,
};
const char *element_name(element e);

// A ReadResponse (with its type's NodeId) whose one result holds an array
// of count one-byte elements.
bytes read_response_of_array(element e, uint32_t count, uint32_t request_handle = 0);
// A BrowseResponse whose one result holds count minimal references (a null
// reference type, a two-byte node id, empty names: 18 bytes each).
bytes browse_response_of_references(uint32_t count, uint32_t request_handle = 0);
// A GetEndpointsResponse of count endpoints, each with its certificate field
// holding certificate_bytes zero bytes.
bytes get_endpoints_response(uint32_t count, size_t certificate_bytes, uint32_t request_handle = 0);
// An answer that the decoder cannot take: a ResponseHeader cut short.
bytes undecodable_response(uint32_t type_binary_id);

} // namespace crafted
