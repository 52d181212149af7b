// A plug-in loaded as the RPC daemon loads it: dlopen, the descriptor, its
// init entry, the object it publishes.
#pragma once

#include <cxx/libubus.h>

#include <memory>
#include <string>

class loaded_plugin {
public:
    // Loads path and runs its init entry; error() says why when object() is null.
    explicit loaded_plugin(const std::string &path);
    ~loaded_plugin();
    loaded_plugin(const loaded_plugin &) = delete;
    loaded_plugin &operator=(const loaded_plugin &) = delete;

    ubus_object *object() const { return error_.empty() ? object_ : nullptr; }
    const std::string &error() const { return error_; }

private:
    struct handle_close {
        void operator()(void *handle) const;
    };
    std::unique_ptr<void, handle_close> handle_;
    ubus_object *object_ = nullptr; // the host's once published; allocated by the plug-in
    std::string error_;

    void load(const std::string &path);
};

// The folder of the running program; empty when it cannot be told.
std::string program_dir();
// The plug-in built beside the running host.
std::string default_plugin_path();

// The object's method of that name, as ubusd finds it; null when it has none.
const ubus_method *find_method(const ubus_object &obj, const std::string &name);
