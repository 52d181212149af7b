/*
 * Works out how a refused Read or Browse request is cut down, and sends one slice of a Read. After
 * a refusal for size, the next size comes from the server's own limit or from halving. Reading
 * that limit is itself a one-item Read, sent directly and not through the loop that cuts requests,
 * so it cannot start another round of cutting.
 */
#include "session/requests.h"

#include "log/log.h"

#include <algorithm>

namespace {

// The server's limit of operations per request of the service, 0 when unknown.
UA_UInt32 operation_limit(session &server_session, operation_service service,
                          request_deadline deadline)
{
    UA_ReadValueId item;
    UA_ReadValueId_init(&item);
    item.nodeId = UA_NODEID_NUMERIC(
        0, service == operation_service::read
               ? UA_NS0ID_SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERREAD
               : UA_NS0ID_SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERBROWSE);
    item.attributeId = UA_ATTRIBUTEID_VALUE;
    std::vector<UA_ReadValueId> items(1, item);
    UA_ReadResponse response = read_part(server_session, items, 0, 1, deadline);
    UA_UInt32 limit = 0;
    // The count is checked before the first result is touched. An answer that fails this test or
    // the next leaves 0.
    if (answer_status(response.responseHeader, response.resultsSize, 1) == UA_STATUSCODE_GOOD) {
        const UA_DataValue &answer = response.results[0];
        if ((!answer.hasStatus || answer.status == UA_STATUSCODE_GOOD) && answer.hasValue &&
            UA_Variant_hasScalarType(&answer.value, &UA_TYPES[UA_TYPES_UINT32]) && answer.value.data)
            limit = *static_cast<const UA_UInt32 *>(answer.value.data);
    }
    UA_ReadResponse_clear(&response);
    return limit;
}

}  // namespace

bool refused_as_too_large(UA_StatusCode service)
{
    return service == UA_STATUSCODE_BADTOOMANYOPERATIONS ||
           service == UA_STATUSCODE_BADRESPONSETOOLARGE ||
           service == UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED ||
           service == UA_STATUSCODE_BADTCPMESSAGETOOLARGE;
}

UA_StatusCode answer_status(const UA_ResponseHeader &header, size_t results, size_t expected)
{
    if (header.serviceResult != UA_STATUSCODE_GOOD)
        return header.serviceResult;
    return results == expected ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADUNEXPECTEDERROR;
}

size_t smaller_request(session &server_session, operation_service service, size_t n,
                       UA_StatusCode refusal, request_sizes &sizes, request_deadline deadline)
{
    // Halving 5 gives 2, and 1 stays 1.
    size_t next = std::max<size_t>(1, n / 2);
    if (refusal == UA_STATUSCODE_BADTOOMANYOPERATIONS && !sizes.limit_asked) {
        // Marked before the asking, so a limit that could not be read is not asked for again:
        // later refusals halve.
        sizes.limit_asked = true;
        const size_t limit = operation_limit(server_session, service, deadline);
        // With 250 refused, a limit of 100 gives 100; a limit of 300 does not help, and 125
        // stands.
        if (limit > 0 && limit < n)
            next = limit;
    }
    LOGX(5, "request of %zu operations refused as too large: %zu at once", n, next);
    return next;
}

UA_ReadResponse read_part(session &server_session, std::vector<UA_ReadValueId> &items, size_t first,
                          size_t n, request_deadline deadline)
{
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    // Points into the caller's vector without copying, so the request is not cleared here.
    request.nodesToRead = items.data() + first;
    request.nodesToReadSize = n;
    return server_session.read(request, deadline);
}
