// Builds blobmsg tables from JSON objects, as `ubus call` would.
#pragma once

#include "base/scoped_blob_buf.h"

#include <nlohmann/json.hpp>

namespace test_blob {

// Owns a blob buffer whose root holds the fields of a JSON object.
class blob {
public:
    explicit blob(const nlohmann::json &object);

    struct blob_attr *head() const { return buf_.buf.head; }

private:
    scoped_blob_buf buf_;
};

}  // namespace test_blob
