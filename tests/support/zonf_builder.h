// Section-store contexts filled from JSON objects, for loader tests.
#pragma once

#include <nlohmann/json.hpp>
#include <zonf.h>

#include <string>

namespace test_zonf {

// Owns a blobmsg context; add() appends typed, named and parented sections.
class context {
public:
    context();
    ~context();
    context(const context &) = delete;
    context &operator=(const context &) = delete;

    zonf_context *get() const { return ctx_; }
    operator zonf_context *() const { return ctx_; }

    // A section with the fields of options; a null name leaves it unnamed.
    zonf_section *add(const nlohmann::json &options, const char *type, const char *name,
                      zonf_section *parent = nullptr);

private:
    zonf_context *ctx_;
};

}  // namespace test_zonf
