// JSON text to blobmsg fields and back with libblobmsg_json, as the host
// converts requests and replies.
#include <cxx/blobmsg_json.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    blob_buf buf{};
    if (blob_buf_init(&buf, 0) != 0)
        return 0;
    if (blobmsg_add_json_from_string(&buf, text.c_str())) {
        std::free(blobmsg_format_json_indent(buf.head, false, 0));
        std::free(blobmsg_format_json_indent(buf.head, false, -1));
    }
    blob_buf_free(&buf);
    return 0;
}
