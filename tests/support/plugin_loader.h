// The built plug-in loaded into the test process as the RPC daemon loads it
// (dlopen, the descriptor "rpc_plugin", its init entry, the object it
// returns), and its methods called exactly as the host calls them, with a
// context that keeps every reply and a syslog that keeps every record.
#pragma once

#include <cxx/libubus.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

class loaded_plugin;
class reply_capture;

namespace test_plugin {

struct call_result {
    int status = -1;  // what the handler returned
    // Each reply the handler sent, as JSON; null for one that was not a
    // well-formed blobmsg table.
    std::vector<nlohmann::json> replies;  // without their "reason"
    std::vector<std::string> reasons;      // each reply's "reason", empty for none
    std::string log;  // the syslog records written during the call, one a line
};

class plugin {
public:
    // Loads BUILD_DIR/opcua_client.so; its init entry reads `debug` as the
    // option "debug" of section "main" from a private UCI folder. Throws
    // std::runtime_error when the plug-in does not load or start.
    explicit plugin(int debug = 1);
    ~plugin();
    plugin(const plugin &) = delete;
    plugin &operator=(const plugin &) = delete;

    // The method's handler called with msg as the request message.
    call_result call(const std::string &method, struct blob_attr *msg);
    // The same with the message built from a JSON object, as `ubus call` does.
    call_result call(const std::string &method, const nlohmann::json &message);

    // What sending a reply returns from now on: 0 takes it, another ubus
    // status refuses it (the reply is still recorded).
    void reply_status(int status) { reply_status_ = status; }

private:
    int keep_reply(struct blob_attr *msg);

    std::unique_ptr<loaded_plugin> loaded_;
    struct ubus_object *object_ = nullptr;  // loaded_'s
    struct ubus_context ctx_ {};
    std::unique_ptr<reply_capture> capture_;
    std::vector<nlohmann::json> *replies_ = nullptr;
    std::vector<std::string> *reasons_ = nullptr;
    int reply_status_ = 0;
};

}  // namespace test_plugin
