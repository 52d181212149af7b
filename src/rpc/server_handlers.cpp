// test_server and test_server_node: open a session to the server that the
// request describes, and read one of its nodes.
#include "rpc/handlers.h"

#include "cfg/bridge_server.h"
#include "log/log.h"
#include "rpc/handler_support.h"
#include "rpc/method.h"
#include "read/read.h"

namespace {

class test_server_method : public bridged_method<server, cfg_load_server_blobmsg> {
public:
    test_server_method() : bridged_method("cfg_load_server_blobmsg") {}
    outcome run(call_config &config, method_answer &) override
    {
        return config.sessions().of(*loaded_).open();
    }
};

class test_server_node_method : public bridged_method<server, cfg_load_server_node_blobmsg> {
public:
    test_server_node_method() : bridged_method("cfg_load_server_node_blobmsg") {}
    // A transient value without framing texts: the output is the JSON text
    // alone. Unlike test_value, a node that cannot be read fails this test.
    outcome run(call_config &config, method_answer &answer) override
    {
        value transient;
        transient.server_node = loaded_->server_nodes[0].get();
        const value_read read = utl_extract_value_outcome(&transient, &out_.v, config.sessions());
        if (read.result != 0)
            return read.why.ok() ? outcome::failure() : read.why;
        if (!rpc_end_output(&out_.v))
            return outcome::failure();
        answer.set_text(rpc_output_text(out_.v));
        return {};
    }

private:
    owned_vector out_;
};

}  // namespace

extern "C" int server_cb(struct ubus_context *ctx, struct ubus_object *,
                         struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    test_server_method method;
    return rpc_handle(method, ctx, req, msg);
}

extern "C" int server_node_cb(struct ubus_context *ctx, struct ubus_object *,
                              struct ubus_request_data *req, const char *, struct blob_attr *msg)
{
    LOG_TRACE();
    test_server_node_method method;
    return rpc_handle(method, ctx, req, msg);
}
