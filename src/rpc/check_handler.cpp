// Handler of check_config: the request checked, the stored package loaded
// as the reader loads it, the named group read once, the reply built and
// sent; the sessions of the read close after the reply, with the call.
#include "rpc/check_handler.h"

#include "cfg/config_check.h"
#include "cfg/request_tables.h"
#include "log/log.h"
#include "log/reason.h"
#include "rpc/call_config.h"
#include "rpc/handler_support.h"
#include "rpc/request_fields.h"
#include "utl/read/group.h"
#include "utl/read/group_reason.h"
#include "utl/scoped_blob_buf.h"

#include <cstring>

namespace {

// What one ubus message carries, as for the other methods' answers.
constexpr std::size_t max_reply_bytes = 1024 * 1024 - 4096;

bool add_options(blob_buf &b, const checked_section &row)
{
    void *table = blobmsg_open_table(&b, "options");
    bool ok = table != nullptr;
    for (size_t i = 0; ok && i < row.options.size(); ++i) {
        const auto &[key, texts] = row.options[i];
        if (texts.size() == 1) {
            ok = blobmsg_add_string(&b, key.c_str(), texts[0].c_str()) == 0;
            continue;
        }
        void *list = blobmsg_open_array(&b, key.c_str());
        ok = list != nullptr;
        for (size_t j = 0; ok && j < texts.size(); ++j)
            ok = blobmsg_add_string(&b, nullptr, texts[j].c_str()) == 0;
        if (list)
            blobmsg_close_array(&b, list);
    }
    if (table)
        blobmsg_close_table(&b, table);
    return ok;
}

bool add_row(blob_buf &b, const checked_section &row)
{
    void *table = blobmsg_open_table(&b, nullptr);
    bool ok = table && blobmsg_add_string(&b, "section", row.section.c_str()) == 0 &&
              blobmsg_add_string(&b, "type", row.type.c_str()) == 0 &&
              (!row.name || blobmsg_add_string(&b, "name", row.name->c_str()) == 0) &&
              blobmsg_add_u8(&b, "enabled", row.enabled) == 0 &&
              blobmsg_add_u8(&b, "loaded", row.loaded) == 0 &&
              (row.reason.empty() || blobmsg_add_string(&b, "reason", row.reason.c_str()) == 0) &&
              (!row.password_set || blobmsg_add_u8(&b, "password_set", *row.password_set) == 0) &&
              add_options(b, row);
    if (table)
        blobmsg_close_table(&b, table);
    return ok;
}

struct group_read {
    std::string output;
    std::string reason;
};

bool build_reply(blob_buf &b, const std::vector<checked_section> &rows,
                 const std::optional<group_read> &read)
{
    bool ok = blob_buf_init(&b, 0) == 0 && blobmsg_add_u32(&b, "error", 0) == 0 &&
              blobmsg_add_string(&b, "result", "OK") == 0;
    void *array = ok ? blobmsg_open_array(&b, "sections") : nullptr;
    ok = array != nullptr;
    for (size_t i = 0; ok && i < rows.size(); ++i)
        ok = add_row(b, rows[i]);
    if (array)
        blobmsg_close_array(&b, array);
    if (ok && read) {
        ok = blobmsg_add_string(&b, "output", read->output.c_str()) == 0 &&
             (read->reason.empty() || blobmsg_add_string(&b, "reason", read->reason.c_str()) == 0);
    }
    if (!ok) {
        LOGX(2, "reply building failure");
        reason_note("the answer could not be built (out of memory)");
        return false;
    }
    if (blob_len(b.head) > max_reply_bytes) {
        reason_note("the answer is more than one ubus message carries (1 MiB)");
        return false;
    }
    return true;
}

// The stored group named section, read once as one round of the reader.
std::optional<group_read> read_group(master &m, const std::vector<checked_section> &rows,
                                     const std::string &section)
{
    const std::string label = reason_part(section, 60);
    value_group *g = nullptr;
    for (auto &candidate : m.value_groups)
        if (candidate && candidate->section_name == section)
            g = candidate.get();
    if (!g) {
        for (const checked_section &row : rows) {
            if (row.section == section && row.type == "value_group") {
                reason_note("option group '%s': the stored group did not load: %s", label.c_str(),
                            row.reason.c_str());
                return std::nullopt;
            }
        }
        reason_note("option group '%s' names no stored value group", label.c_str());
        return std::nullopt;
    }
    owned_vector out;
    if (!rpc_reserve_output(&out.v))
        return std::nullopt;
    reason_watch reads;
    const int result = utl_extract_values(g, &out.v);
    if (result < 0) {
        LOGX(2, "utl_extract_values() failure");
        return std::nullopt;
    }
    group_read read;
    read.output.assign(reinterpret_cast<const char *>(out.v.data), out.v.len);
    read.reason = utl_group_reason(*g, result, reads.text());
    return read;
}

}  // namespace

extern "C" int check_config_cb(struct ubus_context *ctx, struct ubus_object *,
                               struct ubus_request_data *req, const char *,
                               struct blob_attr *msg)
{
    LOG_TRACE();
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        struct blob_attr *tb[CHECK_REQ_MAX];
        if (!rpc_message_ok(msg) || !rpc_parse_fields(check_config_policy, CHECK_REQ_MAX, msg, tb))
            return call.fail();
        std::optional<std::string> group;
        if (tb[CHECK_REQ_GROUP])
            group.emplace(blobmsg_get_string(tb[CHECK_REQ_GROUP]),
                          blobmsg_data_len(tb[CHECK_REQ_GROUP]) - 1);
        std::vector<checked_section> rows;
        call_config config;
        master *m = config.hold(cfg_check_stored_config(rows));
        if (!m)
            return call.fail();
        // The sections' causes are in their rows; what follows notes its own.
        reason_clear();
        std::optional<group_read> read;
        if (group && !(read = read_group(*m, rows, *group)))
            return call.fail();
        scoped_blob_buf b;
        if (!build_reply(b.buf, rows, read))
            return call.fail();
        return call.answer_message(b.buf.head);
    } catch (...) {
        return call.unexpected();
    }
}
