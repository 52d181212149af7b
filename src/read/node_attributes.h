// Reading the four attributes that decide whether and how a node's value is
// read (NodeClass, DataType, ValueRank, Value) for many nodes of one server,
// in as few Read requests as the server takes.
#pragma once

#include "session/requests.h"
#include "session/session.h"

#include <open62541/client.h>

#include <cstddef>
#include <vector>

enum node_attribute_slot : size_t {
    SLOT_NODE_CLASS,
    SLOT_DATA_TYPE,
    SLOT_VALUE_RANK,
    SLOT_VALUE,
    SLOT_COUNT
};

// One node's answers: for each attribute the status of the request that
// carried it and the server's result.
struct node_attributes {
    UA_StatusCode service[SLOT_COUNT];
    UA_DataValue result[SLOT_COUNT];

    node_attributes();
    ~node_attributes();
    node_attributes(node_attributes &&other) noexcept;
    node_attributes(const node_attributes &) = delete;
    node_attributes &operator=(const node_attributes &) = delete;
    node_attributes &operator=(node_attributes &&other) noexcept;

    // What a read of this one attribute reports: the request's status, else
    // the result's, else BadUnexpectedError when the result holds no value or,
    // outside the Value slot, not a scalar of the attribute's type.
    UA_StatusCode status(node_attribute_slot slot) const;
    // Content of a slot whose status is good.
    UA_Int32 node_class() const;
    const UA_NodeId &data_type() const;
    UA_Int32 value_rank() const;
    // Moves the value out; the slot keeps an empty Variant.
    UA_Variant take_value();
};

// Files the results of a Read response that answered items [first, first
// + n) of a request built node by node, the slots in the order above (node
// i's slot k is item i * SLOT_COUNT + k), into out, which holds an entry for
// each of those nodes. Each attribute gets the response's service status
// and, when it is good, its result, moved out of the response (which the
// caller still clears). A response with other than n results files
// BadUnexpectedError for all. Returns the status filed.
UA_StatusCode utl_file_read_response(UA_ReadResponse &response, size_t first, size_t n,
                                     std::vector<node_attributes> &out);

// One entry per node, in the order given. A request that the server refuses
// as too large (too many operations, a response, encoding or message beyond
// its limits) is cut (to the server's limit of operations per read when it
// has one and said too many, else in halves, down to one attribute) and sent
// again in parts.
std::vector<node_attributes> utl_read_node_attributes(session &server_session,
                                                      const UA_NodeId *const *nodes, size_t count);
std::vector<node_attributes> utl_read_node_attributes(session &server_session,
                                                      const UA_NodeId *const *nodes, size_t count,
                                                      request_sizes &sizes);
// The same, where the whole request (utl_attribute_items in one Read) was
// sent already and whole is its answer, filed (and cleared) as the first
// part's: a refusal for its size goes on in parts as above. whole must have
// been sent with the sizes given and no limit of a part taken yet.
std::vector<node_attributes> utl_read_node_attributes(session &server_session,
                                                      const UA_NodeId *const *nodes, size_t count,
                                                      request_sizes &sizes, UA_ReadResponse *whole);
// The Read items of the nodes' four attributes, node by node in the slots'
// order (node i's slot k is item i * SLOT_COUNT + k); the identifiers stay
// the caller's.
std::vector<UA_ReadValueId> utl_attribute_items(const UA_NodeId *const *nodes, size_t count);
