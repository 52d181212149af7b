// The method handler of "opcua_client.rpc" that checks the stored
// configuration: which sections load and why not, and on request one
// stored group read once.
#pragma once

#include <cxx/libubus.h>

extern "C" int check_config_cb(struct ubus_context *ctx, struct ubus_object *obj,
                               struct ubus_request_data *req, const char *method,
                               struct blob_attr *msg);
