/*
 * Turns a list of nodes into a flat list of Read items, four per node, sends it through
 * send_in_parts and files each result back by its position. Entries start out as failed, so
 * whatever was never answered reports an error. Results are moved, not copied, from the response
 * into the entries, which then own them. The typed accessors check nothing themselves and rely on
 * a good status for their slot.
 */
#include "read/node_attributes.h"

#include "session/requests.h"

#include <algorithm>
#include <utility>

namespace {

// Indexed by node_attribute_slot: a new or reordered slot must change here too, or answers are
// filed under the wrong attribute.
constexpr UA_AttributeId slot_attribute[SLOT_COUNT] = {
    UA_ATTRIBUTEID_NODECLASS, UA_ATTRIBUTEID_DATATYPE, UA_ATTRIBUTEID_VALUERANK,
    UA_ATTRIBUTEID_VALUE};

bool scalar_of(const UA_Variant &v, const UA_DataType *type)
{
    return UA_Variant_isScalar(&v) && v.type == type && v.data;
}

// A node class travels as an enumeration, which decodes as Int32.
bool slot_content_fits(node_attribute_slot slot, const UA_Variant &v)
{
    switch (slot) {
    case SLOT_NODE_CLASS:
        // Both pass because node_class() reads the content as an Int32, which has the size of the
        // enumeration.
        return scalar_of(v, &UA_TYPES[UA_TYPES_INT32]) || scalar_of(v, &UA_TYPES[UA_TYPES_NODECLASS]);
    case SLOT_DATA_TYPE:
        return scalar_of(v, &UA_TYPES[UA_TYPES_NODEID]);
    case SLOT_VALUE_RANK:
        return scalar_of(v, &UA_TYPES[UA_TYPES_INT32]);
    // The Value slot takes any content, arrays and empty Variants included.
    default:
        return true;
    }
}

using item_list = std::vector<UA_ReadValueId>;

// Items [first, first + n) in one Read request, each answer filed with its
// node; a refusal for the size is returned without filing anything while
// the request can still be cut. Any other failure is filed: good.
UA_StatusCode file_answer(UA_ReadResponse &response, size_t n, size_t first,
                          std::vector<node_attributes> &out)
{
    UA_StatusCode service = response.responseHeader.serviceResult;
    if (!part_to_cut(service, n))
        utl_file_read_response(response, first, n, out);
    UA_ReadResponse_clear(&response);
    return part_to_cut(service, n) ? service : UA_STATUSCODE_GOOD;
}

UA_StatusCode read_items(session &server_session, item_list &items, size_t first, size_t n,
                         std::vector<node_attributes> &out)
{
    UA_ReadResponse response = read_part(server_session, items, first, n, {});
    return file_answer(response, n, first, out);
}

}  // namespace

node_attributes::node_attributes()
{
    for (size_t i = 0; i < SLOT_COUNT; ++i) {
        service[i] = UA_STATUSCODE_BADUNEXPECTEDERROR;
        UA_DataValue_init(&result[i]);
    }
}

node_attributes::~node_attributes()
{
    for (UA_DataValue &r : result)
        UA_DataValue_clear(&r);
}

node_attributes::node_attributes(node_attributes &&other) noexcept
{
    // The results are copied shallowly and the source is reset without clearing, since two owners
    // would free the same memory twice.
    for (size_t i = 0; i < SLOT_COUNT; ++i) {
        service[i] = other.service[i];
        result[i] = other.result[i];
        UA_DataValue_init(&other.result[i]);
    }
}

node_attributes &node_attributes::operator=(node_attributes &&other) noexcept
{
    // Moving onto itself would clear the results and lose them.
    if (this == &other)
        return *this;
    for (size_t i = 0; i < SLOT_COUNT; ++i) {
        UA_DataValue_clear(&result[i]);
        service[i] = other.service[i];
        result[i] = other.result[i];
        UA_DataValue_init(&other.result[i]);
    }
    return *this;
}

UA_StatusCode node_attributes::status(node_attribute_slot slot) const
{
    if (service[slot] != UA_STATUSCODE_GOOD)
        return service[slot];
    const UA_DataValue &r = result[slot];
    // Anything but plain good counts, so an uncertain result is reported by its status even when
    // it carries a value.
    if (r.hasStatus && r.status != UA_STATUSCODE_GOOD)
        return r.status;
    if (!r.hasValue || !slot_content_fits(slot, r.value))
        return UA_STATUSCODE_BADUNEXPECTEDERROR;
    return UA_STATUSCODE_GOOD;
}

UA_Int32 node_attributes::node_class() const
{
    // Without a good status the data may be null or of another type.
    return *static_cast<const UA_Int32 *>(result[SLOT_NODE_CLASS].value.data);
}

const UA_NodeId &node_attributes::data_type() const
{
    return *static_cast<const UA_NodeId *>(result[SLOT_DATA_TYPE].value.data);
}

UA_Int32 node_attributes::value_rank() const
{
    return *static_cast<const UA_Int32 *>(result[SLOT_VALUE_RANK].value.data);
}

// The caller owns the Variant and must clear it. hasValue stays set, so status answers as before
// and a second call gives an empty Variant.
UA_Variant node_attributes::take_value()
{
    UA_Variant v = result[SLOT_VALUE].value;
    UA_Variant_init(&result[SLOT_VALUE].value);
    return v;
}

UA_StatusCode utl_file_read_response(UA_ReadResponse &response, size_t first, size_t n,
                                     std::vector<node_attributes> &out)
{
    const UA_StatusCode service = answer_status(response.responseHeader, response.resultsSize, n);
    for (size_t k = 0; k < n; ++k) {
        // A part may begin in the middle of a node: with first = 6 and k = 3, item 9 is node 2 (9
        // / 4), slot 1 (9 % 4), its DataType.
        node_attributes &node = out[(first + k) / SLOT_COUNT];
        size_t slot = (first + k) % SLOT_COUNT;
        node.service[slot] = service;
        if (service == UA_STATUSCODE_GOOD) {
            // Overwrites without clearing, so a good result may be filed only once per slot; the
            // source is reset because the caller still clears the response.
            node.result[slot] = response.results[k];
            UA_DataValue_init(&response.results[k]);
        }
    }
    return service;
}

std::vector<node_attributes> utl_read_node_attributes(session &server_session,
                                                      const UA_NodeId *const *nodes, size_t count)
{
    request_sizes sizes;
    return utl_read_node_attributes(server_session, nodes, count, sizes);
}

std::vector<UA_ReadValueId> utl_attribute_items(const UA_NodeId *const *nodes, size_t count)
{
    // Three nodes make 12 items; item 7 is node 1's slot 3, its Value.
    item_list items(count * SLOT_COUNT);
    for (size_t i = 0; i < items.size(); ++i) {
        UA_ReadValueId_init(&items[i]);
        items[i].nodeId = *nodes[i / SLOT_COUNT];  // shallow: the caller keeps the identifiers
        items[i].attributeId = slot_attribute[i % SLOT_COUNT];
    }
    return items;
}

std::vector<node_attributes> utl_read_node_attributes(session &server_session,
                                                      const UA_NodeId *const *nodes, size_t count,
                                                      request_sizes &sizes)
{
    return utl_read_node_attributes(server_session, nodes, count, sizes, nullptr);
}

std::vector<node_attributes> utl_read_node_attributes(session &server_session,
                                                      const UA_NodeId *const *nodes, size_t count,
                                                      request_sizes &sizes, UA_ReadResponse *whole)
{
    std::vector<node_attributes> out(count);
    // Nothing is sent and each entry keeps its initial BadUnexpectedError; whole is cleared here
    // too, since this function takes over its content.
    if (!server_session.is_open() || !nodes || count == 0) {
        if (whole)
            UA_ReadResponse_clear(whole);
        return out;
    }
    item_list items = utl_attribute_items(nodes, count);
    send_in_parts(server_session, operation_service::read, items.size(), sizes, {},
                  [&](size_t first, size_t n) {
                      // Exchanged for null, so only the first call files the early answer; parts
                      // cut from it later go out as requests of their own.
                      if (whole) {
                          // Its answer came already: the request went whole.
                          UA_ReadResponse *answer = std::exchange(whole, nullptr);
                          return file_answer(*answer, n, first, out);
                      }
                      return read_items(server_session, items, first, n, out);
                  });
    return out;
}
