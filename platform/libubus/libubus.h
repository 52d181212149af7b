/* Stand-in for the subset of libubus that the plug-in uses. The context is
 * the host's: it says where replies go. */
#ifndef PLATFORM_LIBUBUS_H
#define PLATFORM_LIBUBUS_H

#include <libubox/blobmsg.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ubus_msg_status {
    UBUS_STATUS_OK = 0,
    UBUS_STATUS_INVALID_COMMAND = 1,
    UBUS_STATUS_INVALID_ARGUMENT = 2,
    UBUS_STATUS_METHOD_NOT_FOUND = 3,
    UBUS_STATUS_NOT_FOUND = 4,
    UBUS_STATUS_NO_DATA = 5,
    UBUS_STATUS_PERMISSION_DENIED = 6,
    UBUS_STATUS_TIMEOUT = 7,
    UBUS_STATUS_NOT_SUPPORTED = 8,
    UBUS_STATUS_UNKNOWN_ERROR = 9,
    UBUS_STATUS_CONNECTION_FAILED = 10,
    UBUS_STATUS_NO_MEMORY = 11,
    UBUS_STATUS_PARSE_ERROR = 12,
    UBUS_STATUS_SYSTEM_ERROR = 13,
    UBUS_STATUS_LAST
};

struct ubus_context;
struct ubus_object;

/* One incoming call; the host fills what it needs. */
struct ubus_request_data {
    uint32_t object;
    uint32_t peer;
    uint16_t seq;
    void *priv;
};

typedef int (*ubus_handler_t)(struct ubus_context *ctx, struct ubus_object *obj,
                              struct ubus_request_data *req, const char *method,
                              struct blob_attr *msg);

struct ubus_method {
    const char *name;
    ubus_handler_t handler;
    unsigned long mask;
    unsigned long tags;
    const struct blobmsg_policy *policy;
    int n_policy;
};

struct ubus_object_type {
    const char *name;
    uint32_t id;
    const struct ubus_method *methods;
    int n_methods;
};

struct ubus_object {
    const char *name;
    uint32_t id;
    const char *path;
    struct ubus_object_type *type;
    const struct ubus_method *methods;
    int n_methods;
    void *priv;
};

/* Where a reply goes: the host sets send_reply; it returns a ubus status. */
struct ubus_context {
    int (*send_reply)(struct ubus_context *ctx, struct ubus_request_data *req,
                      struct blob_attr *msg);
    void *priv;
};

/* Sends the fields of msg to the caller of req: 0 or a ubus status
 * (UBUS_STATUS_CONNECTION_FAILED without a context or its send_reply,
 * UBUS_STATUS_INVALID_ARGUMENT without msg). */
int ubus_send_reply(struct ubus_context *ctx, struct ubus_request_data *req,
                    struct blob_attr *msg);
/* The text the ubus client prints for a status; "Unknown error" out of range. */
const char *ubus_strerror(int status);

#ifdef __cplusplus
}
#endif

#endif
