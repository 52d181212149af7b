#include "read/browse.h"

#include "log/log.h"
#include "session/node_class_name.h"
#include "session/requests.h"
#include "log/reason.h"
#include "log/utf8_text.h"
#include "read/node_check.h"

#include <algorithm>
#include <bit>
#include <chrono>

namespace {

// The stack's node identifiers that one browse owns, released with it.
struct owned_ids {
    std::vector<UA_NodeId> ids;
    owned_ids() = default;
    owned_ids(const owned_ids &) = delete;
    owned_ids &operator=(const owned_ids &) = delete;
    ~owned_ids()
    {
        for (UA_NodeId &id : ids)
            UA_NodeId_clear(&id);
    }
};

// An answer of the stack, cleared when it goes, a failed allocation included.
struct cleared_on_exit {
    void *answer;
    const UA_DataType *type;
    cleared_on_exit(void *a, const UA_DataType *t) : answer(a), type(t) {}
    cleared_on_exit(const cleared_on_exit &) = delete;
    cleared_on_exit &operator=(const cleared_on_exit &) = delete;
    ~cleared_on_exit() { UA_clear(answer, type); }
};

// What the children's rows are built from, besides the rows themselves.
// However many requests a browse takes (BrowseNext rounds, halved batches),
// together they wait no longer than the request's timeout: each is sent with
// what is left until the deadline.
struct children {
    session &server_session;
    steady_time deadline;
    browse_result &out;
    std::size_t skip;                   // children still to pass over before the first row
    owned_ids ids;                 // one per row
    std::vector<UA_NodeClass> classes;  // one per row
    first_cause cause;                  // why it failed, the first cause first
};

// A failure's cause, after what the stack said only in its log about the
// answer (it dropped one larger than a connection takes).
void note_failure(children &c, const std::string &reason)
{
    c.cause.note(c.server_session.take_stack_cause());
    c.cause.note(reason);
}

std::string text_of(const UA_String &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.length);
}

UA_BrowseDescription hierarchical_forward(const UA_NodeId &node)
{
    UA_BrowseDescription d;
    UA_BrowseDescription_init(&d);
    d.nodeId = node;  // shallow: the caller keeps it
    d.browseDirection = UA_BROWSEDIRECTION_FORWARD;
    d.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_HIERARCHICALREFERENCES);
    d.includeSubtypes = true;
    d.resultMask = UA_BROWSERESULTMASK_NODECLASS | UA_BROWSERESULTMASK_BROWSENAME |
                   UA_BROWSERESULTMASK_DISPLAYNAME;
    return d;
}

// Appends a row for the reference, or skips a node that no server_node table
// could name: one on another server, or without a text form of its id.
void take_reference(const UA_ReferenceDescription &ref, children &c)
{
    if (ref.nodeId.serverIndex != 0 || ref.nodeId.namespaceUri.length != 0) {
        LOGX(5, "child on another server or by namespace URI skipped");
        return;
    }
    browsed_node row;
    if (!utl_print_node_id(ref.nodeId.nodeId, row.id))
        return;
    // Counted among the children only once it could be a row, so that pages
    // of one node meet without a gap.
    if (c.skip > 0) {
        --c.skip;
        return;
    }
    row.name = utf8_mend(ref.displayName.text.length ? text_of(ref.displayName.text)
                                                         : text_of(ref.browseName.name));
    // A class that names none is shown as the protocol calls its zero.
    row.node_class = node_class_name(std::bit_cast<int32_t>(ref.nodeClass), "Unspecified");
    UA_NodeId id;
    if (UA_NodeId_copy(&ref.nodeId.nodeId, &id) != UA_STATUSCODE_GOOD)
        throw std::bad_alloc();
    c.ids.ids.push_back(id);
    c.classes.push_back(ref.nodeClass);
    c.out.nodes.push_back(std::move(row));
}

// Takes the references of one answer, up to one past the limit; false when
// the node itself failed.
bool take_result(const UA_BrowseResult &result, const UA_NodeId &parent, std::size_t limit,
                 children &c)
{
    if (result.statusCode != UA_STATUSCODE_GOOD) {
        LOGX(3, "browse of the node failed (%s)", UA_StatusCode_name(result.statusCode));
        note_failure(c, reason_format("%s: cannot be browsed (%s)", utl_node_label(parent).c_str(),
                                      UA_StatusCode_name(result.statusCode)));
        return false;
    }
    for (std::size_t i = 0; i < result.referencesSize && c.out.nodes.size() <= limit; ++i)
        take_reference(result.references[i], c);
    return true;
}

void note_service_failure(children &c, const char *service, const UA_NodeId &parent,
                          UA_StatusCode status)
{
    LOGX(3, "%s failed (%s)", service, UA_StatusCode_name(status));
    note_failure(c, reason_format("%s: %s failed (%s)", utl_node_label(parent).c_str(), service,
                                  UA_StatusCode_name(status)));
}

// The first answer, then BrowseNext while the server has more and the limit
// is not passed; what the server still keeps for us is released.
bool collect_children(const UA_NodeId &parent, std::size_t limit, children &c)
{
    UA_BrowseRequest request;
    UA_BrowseRequest_init(&request);
    // No more at once than the call passes over and answers with, and one to
    // tell of more.
    const std::size_t wanted = c.skip + limit + 1;
    request.requestedMaxReferencesPerNode = static_cast<UA_UInt32>(wanted);
    UA_BrowseDescription d = hierarchical_forward(parent);
    request.nodesToBrowse = &d;
    request.nodesToBrowseSize = 1;
    UA_BrowseResponse response = c.server_session.browse(request, c.deadline);
    UA_StatusCode status = answer_status(response.responseHeader, response.resultsSize, 1);
    bool ok = status == UA_STATUSCODE_GOOD && take_result(response.results[0], parent, limit, c);
    if (status != UA_STATUSCODE_GOOD)
        note_service_failure(c, "Browse", parent, status);
    std::vector<UA_ByteString> point(1, UA_BYTESTRING_NULL);
    if (ok)
        std::swap(point[0], response.results[0].continuationPoint);
    UA_BrowseResponse_clear(&response);

    // Each round brings at least one reference or ends: at most `wanted` rounds.
    for (std::size_t round = 0; ok && point[0].length && c.out.nodes.size() <= limit && round < wanted;
         ++round) {
        UA_BrowseNextRequest next;
        UA_BrowseNextRequest_init(&next);
        next.continuationPoints = point.data();
        next.continuationPointsSize = 1;
        UA_BrowseNextResponse answer = c.server_session.browse_next(next, c.deadline);
        UA_ByteString_clear(&point[0]);
        status = answer_status(answer.responseHeader, answer.resultsSize, 1);
        ok = status == UA_STATUSCODE_GOOD && take_result(answer.results[0], parent, limit, c);
        if (status != UA_STATUSCODE_GOOD)
            note_service_failure(c, "BrowseNext", parent, status);
        if (ok)
            std::swap(point[0], answer.results[0].continuationPoint);
        UA_BrowseNextResponse_clear(&answer);
    }
    // What the server keeps for the rest goes with the session's close,
    // right after the answer: no BrowseNext to release it before.
    if (point[0].length) {
        c.out.more = true;
        UA_ByteString_clear(&point[0]);
    }
    if (c.out.nodes.size() > limit) {
        c.out.more = true;
        c.out.nodes.resize(limit);
        UA_NodeId_clear(&c.ids.ids.back());
        c.ids.ids.pop_back();
        c.classes.pop_back();
    }
    return ok;
}

// How the answer to a part of `count` operations went: a refusal for its size
// (to be cut, nothing taken), good (its results to take), or the failure.
UA_StatusCode part_status(const UA_ResponseHeader &header, std::size_t results, std::size_t count)
{
    return part_to_cut(header.serviceResult, count) ? header.serviceResult
                                                     : answer_status(header, results, count);
}

// The Browse that tells whether each of children [first, first + count) has
// children of its own: one reference each is enough.
struct parents_browse {
    std::vector<UA_BrowseDescription> nodes;
    UA_BrowseRequest request;

    parents_browse(const children &c, std::size_t first, std::size_t count)
    {
        for (std::size_t i = first; i < first + count; ++i)
            nodes.push_back(hierarchical_forward(c.ids.ids[i]));
        UA_BrowseRequest_init(&request);
        request.requestedMaxReferencesPerNode = 1;
        request.nodesToBrowse = nodes.data();
        request.nodesToBrowseSize = nodes.size();
    }
    parents_browse(const parents_browse &) = delete;
    parents_browse &operator=(const parents_browse &) = delete;
};

// Takes the answer for children [first, first + count), which the caller
// clears: a refusal for its size (nothing taken), good, or the failure. What
// the server keeps for a child's further references goes with the session's
// close, right after the answer.
UA_StatusCode take_parent_marks(children &c, const UA_BrowseResponse &response, std::size_t first,
                                std::size_t count)
{
    const UA_StatusCode status = part_status(response.responseHeader, response.resultsSize, count);
    for (std::size_t i = 0; status == UA_STATUSCODE_GOOD && i < count; ++i) {
        const UA_BrowseResult &r = response.results[i];
        // A server out of continuation points says so only for a node
        // with more references than the one asked for.
        c.out.nodes[first + i].has_children = r.referencesSize > 0 || r.continuationPoint.length > 0 ||
                                               r.statusCode == UA_STATUSCODE_BADNOCONTINUATIONPOINTS;
    }
    return status;
}

// Marks the children with children of their own, in parts of the size that
// `sizes` starts with.
UA_StatusCode mark_parents(children &c, request_sizes sizes)
{
    return send_in_parts(c.server_session, operation_service::browse, c.ids.ids.size(), sizes,
                         c.deadline, [&](std::size_t first, std::size_t count) {
        parents_browse browse(c, first, count);
        UA_BrowseResponse response = c.server_session.browse(browse.request, c.deadline);
        const UA_StatusCode status = take_parent_marks(c, response, first, count);
        UA_BrowseResponse_clear(&response);
        return status;
    });
}

// The Read of one attribute of each node.
struct attribute_read {
    std::vector<UA_ReadValueId> items;

    attribute_read(const std::vector<const UA_NodeId *> &nodes, UA_AttributeId attribute)
        : items(nodes.size())
    {
        for (std::size_t i = 0; i < items.size(); ++i) {
            UA_ReadValueId_init(&items[i]);
            items[i].nodeId = *nodes[i];  // shallow
            items[i].attributeId = attribute;
        }
    }
};

// Takes the answer for items [first, first + count) as take_parent_marks
// does; a node whose answer is no scalar of `type` keeps an empty answer.
template <typename Take>
UA_StatusCode take_attribute(const UA_ReadResponse &response, std::size_t first, std::size_t count,
                             const UA_DataType &type, Take &&take)
{
    const UA_StatusCode status = part_status(response.responseHeader, response.resultsSize, count);
    for (std::size_t i = 0; status == UA_STATUSCODE_GOOD && i < count; ++i) {
        const UA_DataValue &v = response.results[i];
        if (v.hasValue && UA_Variant_hasScalarType(&v.value, &type))
            take(first + i, v.value.data);
    }
    return status;
}

// Reads the attribute of each node in as few requests as the server takes,
// in parts of the size that `sizes` starts with.
template <typename Take>
UA_StatusCode read_attribute(children &c, attribute_read &read, const UA_DataType &type, Take &&take,
                             request_sizes sizes = {})
{
    return send_in_parts(c.server_session, operation_service::read, read.items.size(), sizes,
                         c.deadline, [&](std::size_t first, std::size_t count) {
        UA_ReadResponse response = read_part(c.server_session, read.items, first, count, c.deadline);
        const cleared_on_exit cleared{&response, &UA_TYPES[UA_TYPES_READRESPONSE]};
        return take_attribute(response, first, count, type, take);
    });
}

// A part of n operations that the server refused for its size is sent
// again, the whole, in smaller parts, as send_in_parts does.
request_sizes after_refusal(children &c, operation_service service, std::size_t n,
                            UA_StatusCode refusal)
{
    request_sizes sizes;
    sizes.per_request = smaller_request(c.server_session, service, n, refusal, sizes, c.deadline);
    return sizes;
}

// The variables among the children, and the data type each one names.
struct variable_types {
    std::vector<std::size_t> rows;
    std::vector<const UA_NodeId *> nodes;
    owned_ids types;  // one per variable, null where it named none
};

struct joint_status {
    UA_StatusCode parents = UA_STATUSCODE_GOOD;
    UA_StatusCode types = UA_STATUSCODE_GOOD;
};

// The children's Browse and the Read of the variables' data types, sent
// together (both need only the first Browse's answer): one round trip. A
// request that the server refuses for its size is sent again in parts.
joint_status mark_parents_and_read_types(children &c, variable_types &v)
{
    auto take_type = [&](std::size_t i, const void *data) {
        if (UA_NodeId_copy(static_cast<const UA_NodeId *>(data), &v.types.ids[i]) != UA_STATUSCODE_GOOD)
            throw std::bad_alloc();
    };
    attribute_read read(v.nodes, UA_ATTRIBUTEID_DATATYPE);
    const std::size_t n = c.ids.ids.size();
    joint_status status;
    if (n == 0)
        return status;
    if (read.items.empty()) {
        status.parents = mark_parents(c, {});
        return status;
    }
    parents_browse browse(c, 0, n);
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = read.items.data();
    request.nodesToReadSize = read.items.size();
    UA_BrowseResponse parents;
    UA_ReadResponse types;
    c.server_session.browse_and_read(browse.request, parents, request, types, c.deadline);
    {
        const cleared_on_exit parents_cleared{&parents, &UA_TYPES[UA_TYPES_BROWSERESPONSE]};
        const cleared_on_exit types_cleared{&types, &UA_TYPES[UA_TYPES_READRESPONSE]};
        status.parents = take_parent_marks(c, parents, 0, n);
        status.types =
            take_attribute(types, 0, read.items.size(), UA_TYPES[UA_TYPES_NODEID], take_type);
    }
    if (part_to_cut(status.parents, n))
        status.parents =
            mark_parents(c, after_refusal(c, operation_service::browse, n, status.parents));
    if (status.parents == UA_STATUSCODE_GOOD && part_to_cut(status.types, read.items.size()))
        status.types = read_attribute(
            c, read, UA_TYPES[UA_TYPES_NODEID], take_type,
            after_refusal(c, operation_service::read, read.items.size(), status.types));
    return status;
}

void find_variables(const children &c, variable_types &v)
{
    for (std::size_t i = 0; i < c.classes.size(); ++i) {
        if (c.classes[i] == UA_NODECLASS_VARIABLE) {
            v.rows.push_back(i);
            v.nodes.push_back(&c.ids.ids[i]);
        }
    }
    v.types.ids.assign(v.rows.size(), UA_NODEID_NULL);
}

// The data type of each variable among the children, by its name: the
// stack knows the standard ones; the others are asked for their browse name.
UA_StatusCode name_data_types(children &c, const variable_types &v)
{
    const std::vector<std::size_t> &rows = v.rows;
    const owned_ids &types = v.types;
    // Each unknown type once, in the order first met.
    std::vector<const UA_NodeId *> unknown;
    std::vector<std::string> unknown_names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (UA_NodeId_isNull(&types.ids[i]))
            continue;
        if (const UA_DataType *known = UA_findDataType(&types.ids[i]); known && known->typeName) {
            c.out.nodes[rows[i]].data_type = known->typeName;
            continue;
        }
        auto same = [&](const UA_NodeId *n) { return UA_NodeId_equal(n, &types.ids[i]); };
        if (std::none_of(unknown.begin(), unknown.end(), same))
            unknown.push_back(&types.ids[i]);
    }
    unknown_names.resize(unknown.size());
    attribute_read names(unknown, UA_ATTRIBUTEID_BROWSENAME);
    const UA_StatusCode status =
        read_attribute(c, names, UA_TYPES[UA_TYPES_QUALIFIEDNAME], [&](std::size_t i, const void *data) {
            unknown_names[i] = utf8_mend(text_of(static_cast<const UA_QualifiedName *>(data)->name));
        });
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t u = 0; u < unknown.size(); ++u)
            if (UA_NodeId_equal(unknown[u], &types.ids[i]))
                c.out.nodes[rows[i]].data_type = unknown_names[u];
    return status;
}

}  // namespace

outcome utl_browse_children(session &server_session, const UA_NodeId &parent, std::size_t first,
                            std::size_t limit, steady_time deadline, browse_result &out)
{
    LOG_TRACE();
    if (!server_session.is_open()) {
        LOGX(2, "invalid arguments");
        return outcome::failure();
    }
    out = browse_result();
    children c{server_session, deadline, out, first, {}, {}, {}};
    if (!collect_children(parent, limit, c))
        return outcome::failure(c.cause.take());
    LOGX(5, "%zu children%s", out.nodes.size(), out.more ? " and more" : "");
    variable_types variables;
    find_variables(c, variables);
    const joint_status joint = mark_parents_and_read_types(c, variables);
    if (joint.parents != UA_STATUSCODE_GOOD) {
        note_service_failure(c, "Browse of its children", parent, joint.parents);
        return outcome::failure(c.cause.take(), joint.parents);
    }
    UA_StatusCode status = joint.types;
    if (status == UA_STATUSCODE_GOOD)
        status = name_data_types(c, variables);
    if (status != UA_STATUSCODE_GOOD) {
        note_service_failure(c, "Read of its variables' data types", parent, status);
        return outcome::failure(c.cause.take(), status);
    }
    return {};
}
