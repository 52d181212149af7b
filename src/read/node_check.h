// Second phase of a read: whether a node's fetched attributes make a value
// that is output, decided from those answers alone.
#pragma once

#include "base/outcome.h"
#include "read/node_attributes.h"

#include <string>

// 1 when values of the type are output, 0 otherwise (and for null).
int utl_data_type_supported(const UA_DataType *type);

// "node ns=1;s=Name" (its identifier in text form) for reasons.
std::string utl_node_label(const UA_NodeId &node);

// Applies the checks to one node's answers, in order, logging the first that
// fails: good when accepted (the value moved to *out), else failed with the
// check's cause.
outcome utl_check_node_attributes(node_attributes &answers, UA_Variant *out);
