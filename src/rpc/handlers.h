// The four method handlers of "opcua_client.rpc".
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
