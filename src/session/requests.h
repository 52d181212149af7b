// The request layer of Read and Browse: a request of many operations is sent
// in as few parts as the server takes. A part that the server refuses for its
// size is cut (to the server's limit of operations for that service when it
// said too many and has one, else in halves, down to one operation) and sent
// again in smaller parts; later parts start no larger.
#pragma once

#include "session/session.h"

#include <open62541/types.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// The service whose operation limit bounds a request.
enum class operation_service { read, browse };

// What a server took so far: later requests of the same service start no larger.
struct request_sizes {
    size_t per_request = 0;  // operations per request; 0: all at once
    bool limit_asked = false;
};

// A refusal of a request for its size: it may succeed in smaller parts.
bool refused_as_too_large(UA_StatusCode service);
// Whether a part of n operations that ended with `service` is to be cut and
// sent again: refused for its size while it can still be cut.
inline bool part_to_cut(UA_StatusCode service, size_t n)
{
    return refused_as_too_large(service) && n > 1;
}

// The status of a service whose answer must hold `expected` results: the
// service's own, else BadUnexpectedError when the count differs.
UA_StatusCode answer_status(const UA_ResponseHeader &header, size_t results, size_t expected);

// Size of the next try after the server refused n operations: for too many
// operations the server's limit when it is smaller (asked once), else half.
size_t smaller_request(session &server_session, operation_service service, size_t n,
                       UA_StatusCode refusal, request_sizes &sizes, request_deadline deadline);

// Sends items [first, first + n) as one Read request.
UA_ReadResponse read_part(session &server_session, std::vector<UA_ReadValueId> &items, size_t first,
                          size_t n, request_deadline deadline);

// Sends `total` operations in parts: send(first, count) sends one part and
// returns a refusal for its size (nothing taken from the answer), good, or
// the failure that ends the whole (returned). Good once every part went.
template <typename Send>
UA_StatusCode send_in_parts(session &server_session, operation_service service, size_t total,
                            request_sizes &sizes, request_deadline deadline, Send &&send)
{
    for (size_t first = 0; first < total;) {
        const size_t n = std::min(sizes.per_request ? sizes.per_request : total, total - first);
        const UA_StatusCode status = send(first, n);
        if (part_to_cut(status, n)) {
            sizes.per_request = smaller_request(server_session, service, n, status, sizes, deadline);
            continue;
        }
        if (status != UA_STATUSCODE_GOOD)
            return status;
        first += n;
    }
    return UA_STATUSCODE_GOOD;
}
