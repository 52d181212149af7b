// A caller of the plug-in's object on the real ubusd, through the real
// libubus, as the ubus command is: each call is timed to its reply (the
// data message), which the plug-in sends before it closes its sessions.
#pragma once

#include <chrono>
#include <string>

struct ubus_context;

struct bus_reply {
    bool answered = false; // a data message came
    int status = -1;       // the call's ubus status
    std::chrono::steady_clock::time_point sent{}; // when the request was handed to libubus
    std::chrono::steady_clock::time_point at{}; // when the data message came
    std::string json;      // the reply as JSON text
};

class bus_client {
public:
    // Connects to the ubusd at socket; ok() tells.
    explicit bus_client(const std::string &socket);
    ~bus_client();
    bus_client(const bus_client &) = delete;
    bus_client &operator=(const bus_client &) = delete;

    bool ok() const { return ctx_ != nullptr; }
    // Waits (polling, bounded) until the object is published.
    bool wait_for(const std::string &object, std::chrono::milliseconds timeout);
    // Calls a method with a JSON request; returns once the call is complete.
    bus_reply call(const std::string &object, const std::string &method,
                   const std::string &request_json, std::chrono::milliseconds timeout);

private:
    ubus_context *ctx_ = nullptr;
};
