#include "support/blob_builder.h"

#include <libubox/blobmsg_json.h>

#include <stdexcept>

namespace test_blob {

blob::blob(const nlohmann::json &object)
{
    if (blob_buf_init(&buf_, 0) != 0)
        throw std::runtime_error("blob_buf_init failed");
    if (!blobmsg_add_json_from_string(&buf_, object.dump().c_str())) {
        blob_buf_free(&buf_);
        throw std::runtime_error("not a JSON object: " + object.dump());
    }
}

blob::~blob()
{
    blob_buf_free(&buf_);
}

}  // namespace test_blob
