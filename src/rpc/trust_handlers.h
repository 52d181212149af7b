// The method handlers of "opcua_client.rpc" for the router's side of a
// secure connection: its own client certificate, and the folder of server
// certificates it trusts.
#pragma once

#include <cxx/libubus.h>

extern "C" {
int client_certificate_cb(struct ubus_context *ctx, struct ubus_object *obj,
                          struct ubus_request_data *req, const char *method,
                          struct blob_attr *msg);
int trust_certificate_cb(struct ubus_context *ctx, struct ubus_object *obj,
                         struct ubus_request_data *req, const char *method, struct blob_attr *msg);
int trusted_certificates_cb(struct ubus_context *ctx, struct ubus_object *obj,
                            struct ubus_request_data *req, const char *method,
                            struct blob_attr *msg);
int forget_certificate_cb(struct ubus_context *ctx, struct ubus_object *obj,
                          struct ubus_request_data *req, const char *method,
                          struct blob_attr *msg);
}
