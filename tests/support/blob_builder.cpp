#include "support/blob_builder.h"

#include <libubox/blobmsg_json.h>

#include <stdexcept>

namespace test_blob {

blob::blob(const nlohmann::json &object)
{
    if (blob_buf_init(&buf_.buf, 0) != 0)
        throw std::runtime_error("blob_buf_init failed");
    if (!blobmsg_add_json_from_string(&buf_.buf, object.dump().c_str()))
        throw std::runtime_error("not a JSON object: " + object.dump());
}

}  // namespace test_blob
