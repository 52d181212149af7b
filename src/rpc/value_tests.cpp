// Handlers of test_value_group and test_value: read a whole value group, or a
// single value, and answer with the text that the reads assemble.
#include "rpc/handlers.h"

#include "cfg/bridges.h"
#include "cfg/owners.h"
#include "log/log.h"
#include "rpc/handler_support.h"
#include "utl/group.h"
#include "utl/read.h"

namespace {

// The output handling both handlers share: room for a typical output, the
// read, the terminating NUL. False when the test failed.
template <typename Read>
bool collect_output(utl_v *out, Read &&read, const char *critical_line)
{
    if (utl_v_add(out, nullptr, 1024) != 0) {
        LOGX(2, "failed to initialize vector");
        return false;
    }
    if (read(out) < 0) {
        LOGX(2, "%s", critical_line);
        return false;
    }
    if (utl_v_add(out, "", 1) != 0) {
        LOGX(2, "failed to append NUL");
        return false;
    }
    return true;
}

int answer_output(rpc_call &call, bool ok, const utl_v &out)
{
    return ok ? call.answer(reinterpret_cast<const char *>(out.data)) : call.fail();
}

// Deletes, after the reply and before the master goes, every client that the
// group's reads opened. A value reaches only servers of the master (its node
// was found among theirs), so going through the servers covers them all.
class group_clients_guard {
public:
    explicit group_clients_guard(master *m) : m_(m) {}
    ~group_clients_guard()
    {
        for (auto &s : m_->servers)
            rpc_release_client(s.get());
    }
    group_clients_guard(const group_clients_guard &) = delete;
    group_clients_guard &operator=(const group_clients_guard &) = delete;

private:
    master *m_;
};

int test_value_group(rpc_call &call, struct blob_attr *msg, utl_v *out)
{
    master_owner m(cfg_load_value_group_blobmsg(msg));
    if (!m) {
        LOGX(2, "cfg_load_value_group_blobmsg() failure");
        return call.fail();
    }
    group_clients_guard clients(m.get());
    value_group *g = m->value_groups[0].get();
    bool ok = collect_output(
        out, [g](utl_v *v) { return utl_extract_values(g, v); }, "utl_extract_values() failure");
    return answer_output(call, ok, *out);
}

int test_value(rpc_call &call, struct blob_attr *msg, utl_v *out)
{
    // The server hangs on the value; it is released after the value, and its
    // client before both.
    server_owner srv;
    value_owner val(cfg_load_value_blobmsg(msg));
    if (!val) {
        LOGX(2, "cfg_load_value_blobmsg() failure");
        return call.fail();
    }
    srv.reset(val->server_node ? val->server_node->server : nullptr);
    client_guard client(srv.get());
    value *v = val.get();
    bool ok = collect_output(
        out, [v](utl_v *o) { return utl_extract_value(v, o); }, "utl_extract_value() failure");
    return answer_output(call, ok, *out);
}

}  // namespace

extern "C" int value_group_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    owned_vector out;
    return rpc_run(ctx, req, msg, [&out](rpc_call &call, struct blob_attr *m) {
        return test_value_group(call, m, &out.v);
    });
}

extern "C" int value_cb(struct ubus_context *ctx, struct ubus_object *,
                        struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    owned_vector out;
    return rpc_run(ctx, req, msg, [&out](rpc_call &call, struct blob_attr *m) {
        return test_value(call, m, &out.v);
    });
}
