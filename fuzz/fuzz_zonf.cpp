// Section-store reads over a section built from an arbitrary blobmsg payload,
// which the store must check at every depth before it walks it.
#include "message.h"

#include <blobmsg_valid.h>
#include <zonf.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const keys[] = {"url", "timeout", "tcl", "id", "enabled", "name", ""};
    std::vector<uint32_t> words = fuzz_message(data, size);
    auto *root = reinterpret_cast<blob_attr *>(words.data());
    const bool valid = blobmsg_message_valid(blob_data(root), blob_len(root));
    zonf_context *ctx = zonf_context_init_blobmsg();
    if (!ctx)
        return 0;
    zonf_section *section = zonf_context_append_section_blobmsg(ctx, root);
    // The store takes exactly the payloads that the checks pass.
    if (valid != (section != nullptr))
        std::abort();
    if (section) {
        for (const char *key : keys) {
            std::free(zonf_section_get_string(ctx, section, key));
            zonf_section_get_i64(ctx, section, key, -5, 5, 0);
            zonf_string_list list{};
            if (zonf_section_get_string_list(ctx, section, key, &list) == 0)
                zonf_string_list_free(list);
        }
        zonf_context_count_by_parent(ctx, section);
        zonf_context_find_by_id(ctx, "x");
    }
    zonf_context_free(ctx);
    return 0;
}
