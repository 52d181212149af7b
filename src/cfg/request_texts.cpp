// Every text of a request checked for an embedded NUL byte.
#include "cfg/request_texts.h"

#include "log/log.h"
#include "log/reason.h"

#include <cxx/blobmsg.h>

#include <cstring>
#include <string>

namespace {

// "option servers, element 2, option url": the words of the other reasons.
std::string step(const std::string &where, const struct blob_attr *field, bool in_array,
                 size_t index)
{
    // Elements are counted from 1 in the message, so index 0 reads "element 1"; a table's field
    // goes by its name instead.
    std::string here = in_array ? "element " + std::to_string(index + 1)
                                : "option " + reason_part(blobmsg_name(field), 40);
    return where.empty() ? here : where + ", " + here;
}

// Walks the fields depth first and returns the first failure found; where is the path down to this
// container, empty at the top.
outcome texts_ok(const void *data, size_t len, bool array, const std::string &where)
{
    const struct blob_attr *field;
    size_t rem = len;
    size_t index = 0;
    __blob_for_each_attr(field, const_cast<void *>(data), rem) {
        const int type = blobmsg_type(field);
        if (type == BLOBMSG_TYPE_TABLE || type == BLOBMSG_TYPE_ARRAY) {
            // The nested container's own type decides how its fields are named, while step names
            // the container itself by the kind of its parent.
            if (outcome inner = texts_ok(blobmsg_data(field), blobmsg_data_len(field),
                                         type == BLOBMSG_TYPE_ARRAY, step(where, field, array, index));
                !inner.ok())
                return inner;
        } else if (type == BLOBMSG_TYPE_STRING) {
            // A well-formed string ends with a NUL: any earlier one is inside it.
            const size_t text_len = blobmsg_data_len(field) - 1;
            // The text "abc" takes 4 bytes and 3 are searched; an empty text takes 1 and none is
            // searched.
            const void *nul = std::memchr(blobmsg_data(field), 0, text_len);
            if (nul) {
                // The offset counts from 0: a NUL right after "ab" is reported at byte 2.
                const size_t at = static_cast<const char *>(nul) -
                                  static_cast<const char *>(blobmsg_data(field));
                LOGX(3, "a request text holds a NUL byte");
                return failure(UA_STATUSCODE_BADDECODINGERROR, "%s holds a NUL byte at byte %zu",
                               step(where, field, array, index).c_str(), at);
            }
        }
        // Fields of other types count too, so that an element's number is its place in the array.
        ++index;
    }
    return {};
}

}  // namespace

outcome cfg_request_texts_ok(const struct blob_attr *msg)
{
    // The top level is walked as a table, so its fields are named as options.
    return texts_ok(blob_data(msg), blob_len(msg), false, "");
}
