// Builds blobmsg tables from JSON objects, as `ubus call` would.
#pragma once

#include <libubox/blob.h>
#include <nlohmann/json.hpp>

namespace test_blob {

// Owns a blob buffer whose root holds the fields of a JSON object.
class blob {
public:
    explicit blob(const nlohmann::json &object);
    ~blob();
    blob(const blob &) = delete;
    blob &operator=(const blob &) = delete;

    struct blob_attr *head() const { return buf_.head; }

private:
    struct blob_buf buf_ {};
};

}  // namespace test_blob
