// The method handlers of "opcua_client.rpc" that run a test:
// server_handlers.cpp (server_cb, server_node_cb) and value_handlers.cpp
// (value_group_cb, value_cb); discovery_handlers.h has the other two. Each
// runs its method through the handler skeleton (rpc/method.h).
#pragma once

#include <cxx/libubus.h>

extern "C" {
int server_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
              const char *method, struct blob_attr *msg);
int server_node_cb(struct ubus_context *ctx, struct ubus_object *obj,
                   struct ubus_request_data *req, const char *method, struct blob_attr *msg);
int value_group_cb(struct ubus_context *ctx, struct ubus_object *obj,
                   struct ubus_request_data *req, const char *method, struct blob_attr *msg);
int value_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
             const char *method, struct blob_attr *msg);
}
