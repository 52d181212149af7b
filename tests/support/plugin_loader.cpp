#include "support/plugin_loader.h"

#include "support/blob_builder.h"
#include "support/plugin_syslog.h"
#include "support/temp_dir.h"

#include <libubox/blobmsg_json.h>
#include <rpcd/plugin.h>

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <stdexcept>

namespace test_plugin {

namespace {

// Sets a variable for the length of a scope, then puts back what was there.
class scoped_env {
public:
    scoped_env(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

// A reply as JSON, after checking it as the host would: from outside, every
// field must be well formed before anything reads it.
nlohmann::json reply_json(struct blob_attr *msg)
{
    if (!msg || blobmsg_parse(nullptr, 0, nullptr, blob_data(msg), blob_len(msg)) != 0)
        return nullptr;
    char *text = blobmsg_format_json_indent(msg, true, -1);
    if (!text)
        return nullptr;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    free(text);
    return j.is_discarded() ? nlohmann::json() : j;
}

}  // namespace

void plugin::handle_close::operator()(void *handle) const
{
    dlclose(handle);
}

plugin::plugin(int debug)
{
    ctx_.send_reply = &plugin::send_reply;
    ctx_.priv = this;
    handle_.reset(dlopen(BUILD_DIR "/opcua_client.so", RTLD_NOW | RTLD_LOCAL));
    if (!handle_) {
        const char *why = dlerror();
        throw std::runtime_error(std::string("cannot load the plug-in: ") + (why ? why : "?"));
    }
    auto *descriptor = static_cast<rpc_plugin *>(dlsym(handle_.get(), RPC_PLUGIN_SYMBOL));
    if (!descriptor || !descriptor->init)
        throw std::runtime_error("the plug-in has no descriptor");
    test_fs::temp_dir uci;
    uci.write("opcua_client",
              "config main 'main'\n\toption debug '" + std::to_string(debug) + "'\n");
    {
        scoped_env dir("UCI_CONFIG_DIR", uci.path().string());
        object_ = descriptor->init(nullptr, &ctx_);
    }
    take_syslog();
    if (!object_)
        throw std::runtime_error("the plug-in's init entry returned no object");
}

plugin::~plugin()
{
    free(object_);
}

int plugin::send_reply(struct ubus_context *ctx, struct ubus_request_data *, struct blob_attr *msg)
{
    auto *self = static_cast<plugin *>(ctx->priv);
    if (self->replies_)
        self->replies_->push_back(reply_json(msg));
    return self->reply_status_;
}

call_result plugin::call(const std::string &method, struct blob_attr *msg)
{
    call_result r;
    take_syslog();
    for (int i = 0; i < object_->n_methods; ++i) {
        const ubus_method &m = object_->methods[i];
        if (m.name && method == m.name) {
            struct ubus_request_data req {};
            replies_ = &r.replies;
            r.status = m.handler(&ctx_, object_, &req, m.name, msg);
            replies_ = nullptr;
            break;
        }
    }
    r.log = take_syslog();
    return r;
}

call_result plugin::call(const std::string &method, const nlohmann::json &message)
{
    test_blob::blob msg(message);
    return call(method, msg.head());
}

}  // namespace test_plugin
