// Handlers of client_certificate, trust_certificate, trusted_certificates
// and forget_certificate. Each checks its whole request first, then touches
// the folder, then builds and sends its reply.
#include "rpc/trust_handlers.h"

#include "cfg/request_tables.h"
#include "log/log.h"
#include "log/reason.h"
#include "rpc/handler_support.h"
#include "rpc/request_fields.h"
#include "utl/identity/certificate_facts.h"
#include "utl/identity/client_identity.h"
#include "utl/scoped_blob_buf.h"
#include "utl/trust/certificate_text.h"
#include "utl/trust/trust_folder.h"

#include <open62541/types.h>

#include <new>

namespace {

// Waiting for the trust folder's lock without a timeout of the request's.
constexpr int32_t default_folder_wait_ms = 5000;

// The steps every handler here shares around its own body.
template <typename Body>
int run(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg,
        Body &&body)
{
    if (!rpc_arguments_ok(ctx, req, msg))
        return 1;
    rpc_call call(ctx, req);
    try {
        if (!rpc_message_ok(msg))
            return call.fail();
        return body(call);
    } catch (...) {
        return call.unexpected();
    }
}

// Sends {"error": 0, "result": "OK", ...what add put in}, or fails the call
// when the reply cannot be built.
template <typename Add>
int answer_ok(rpc_call &call, Add &&add)
{
    scoped_blob_buf b;
    const bool ok = blob_buf_init(&b.buf, 0) == 0 && blobmsg_add_u32(&b.buf, "error", 0) == 0 &&
                    blobmsg_add_string(&b.buf, "result", "OK") == 0 && add(b.buf);
    if (!ok) {
        LOGX(2, "reply building failure");
        reason_note("the answer could not be built (out of memory)");
        return call.fail();
    }
    return call.answer_message(b.buf.head);
}

bool add_text(blob_buf &b, const char *name, const std::string &text)
{
    return blobmsg_add_string(&b, name, text.c_str()) == 0;
}

std::string base64_of(const byte_string &der)
{
    UA_ByteString view = ua_view(der);
    UA_String text = UA_STRING_NULL;
    if (UA_ByteString_toBase64(&view, &text) != UA_STATUSCODE_GOOD)
        throw std::bad_alloc();
    std::string out(reinterpret_cast<const char *>(text.data), text.length);
    UA_String_clear(&text);
    return out;
}

bool add_identity(blob_buf &b, const client_identity &identity, const certificate_facts &facts)
{
    bool ok = add_text(b, "certificate", base64_of(identity.certificate)) &&
              add_text(b, "thumbprint", utl_sha1_hex(ua_view(identity.certificate))) &&
              add_text(b, "application_uri", identity.application_uri) &&
              add_text(b, "subject", facts.subject) &&
              add_text(b, "not_before", facts.not_before) &&
              add_text(b, "not_after", facts.not_after);
    void *key = ok ? blobmsg_open_table(&b, "key") : nullptr;
    ok = key && add_text(b, "algorithm", facts.key_algorithm) &&
         blobmsg_add_u32(&b, "bits", static_cast<uint32_t>(facts.key_bits)) == 0;
    if (key)
        blobmsg_close_table(&b, key);
    return ok;
}

bool add_trusted(blob_buf &b, const trusted_certificate &c, bool with_subject)
{
    return add_text(b, "thumbprint", c.thumbprint) &&
           (!with_subject ||
            (add_text(b, "subject", c.subject) && add_text(b, "not_after", c.not_after))) &&
           add_text(b, "path", c.path);
}

bool add_trusted_rows(blob_buf &b, const std::vector<trusted_certificate> &rows)
{
    void *array = blobmsg_open_array(&b, "certificates");
    bool ok = array != nullptr;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        void *table = blobmsg_open_table(&b, nullptr);
        ok = table && add_trusted(b, rows[i], true);
        if (table)
            blobmsg_close_table(&b, table);
    }
    if (array)
        blobmsg_close_array(&b, array);
    return ok;
}

}  // namespace

extern "C" int client_certificate_cb(struct ubus_context *ctx, struct ubus_object *,
                                     struct ubus_request_data *req, const char *,
                                     struct blob_attr *msg)
{
    LOG_TRACE();
    return run(ctx, req, msg, [msg](rpc_call &call) {
        struct blob_attr *tb[TIMEOUT_REQ_MAX];
        std::chrono::steady_clock::time_point deadline;
        if (!rpc_parse_fields(timeout_policy, TIMEOUT_REQ_MAX, msg, tb))
            return call.fail();
        if (!tb[TIMEOUT_REQ_TIMEOUT]) {
            reason_note("option timeout is missing (making the identity may take seconds)");
            return call.fail();
        }
        if (!rpc_timeout_deadline(tb[TIMEOUT_REQ_TIMEOUT], 0, deadline))
            return call.fail();
        bool refused = false;
        std::optional<client_identity> identity =
            utl_client_identity(utl_identity_dir(), true, deadline, refused);
        if (!identity)
            return call.fail();
        std::optional<certificate_facts> facts = utl_certificate_facts(identity->certificate);
        if (!facts) {
            reason_note("the client identity's certificate is unusable");
            return call.fail();
        }
        return answer_ok(call, [&](blob_buf &b) { return add_identity(b, *identity, *facts); });
    });
}

extern "C" int trust_certificate_cb(struct ubus_context *ctx, struct ubus_object *,
                                    struct ubus_request_data *req, const char *,
                                    struct blob_attr *msg)
{
    LOG_TRACE();
    return run(ctx, req, msg, [msg](rpc_call &call) {
        struct blob_attr *tb[TRUST_REQ_MAX];
        std::chrono::steady_clock::time_point deadline;
        if (!rpc_parse_fields(trust_certificate_policy, TRUST_REQ_MAX, msg, tb) ||
            !rpc_timeout_deadline(tb[TRUST_REQ_TIMEOUT], default_folder_wait_ms, deadline))
            return call.fail();
        if (!tb[TRUST_REQ_CERTIFICATE]) {
            reason_note("option certificate is missing");
            return call.fail();
        }
        const std::string_view text(blobmsg_get_string(tb[TRUST_REQ_CERTIFICATE]),
                                    blobmsg_data_len(tb[TRUST_REQ_CERTIFICATE]) - 1);
        std::optional<byte_string> der = utl_certificate_from_text(text);
        if (!der)
            return call.fail();
        std::optional<trusted_certificate> stored =
            utl_trust_certificate(utl_trust_dir(), *der, deadline);
        if (!stored)
            return call.fail();
        return answer_ok(call, [&](blob_buf &b) { return add_trusted(b, *stored, false); });
    });
}

extern "C" int trusted_certificates_cb(struct ubus_context *ctx, struct ubus_object *,
                                       struct ubus_request_data *req, const char *,
                                       struct blob_attr *msg)
{
    LOG_TRACE();
    return run(ctx, req, msg, [msg](rpc_call &call) {
        struct blob_attr *tb[TIMEOUT_REQ_MAX];
        std::chrono::steady_clock::time_point deadline;
        if (!rpc_parse_fields(timeout_policy, TIMEOUT_REQ_MAX, msg, tb) ||
            !rpc_timeout_deadline(tb[TIMEOUT_REQ_TIMEOUT], default_folder_wait_ms, deadline))
            return call.fail();
        std::vector<trusted_certificate> rows;
        if (!utl_trusted_certificates(utl_trust_dir(), deadline, rows))
            return call.fail();
        return answer_ok(call, [&](blob_buf &b) { return add_trusted_rows(b, rows); });
    });
}

extern "C" int forget_certificate_cb(struct ubus_context *ctx, struct ubus_object *,
                                     struct ubus_request_data *req, const char *,
                                     struct blob_attr *msg)
{
    LOG_TRACE();
    return run(ctx, req, msg, [msg](rpc_call &call) {
        struct blob_attr *tb[FORGET_REQ_MAX];
        std::chrono::steady_clock::time_point deadline;
        if (!rpc_parse_fields(forget_certificate_policy, FORGET_REQ_MAX, msg, tb) ||
            !rpc_timeout_deadline(tb[FORGET_REQ_TIMEOUT], default_folder_wait_ms, deadline))
            return call.fail();
        if (!tb[FORGET_REQ_THUMBPRINT]) {
            reason_note("option thumbprint is missing");
            return call.fail();
        }
        const std::string thumbprint(blobmsg_get_string(tb[FORGET_REQ_THUMBPRINT]),
                                     blobmsg_data_len(tb[FORGET_REQ_THUMBPRINT]) - 1);
        if (!utl_forget_certificate(utl_trust_dir(), thumbprint, deadline))
            return call.fail();
        return answer_ok(call, [&](blob_buf &b) { return add_text(b, "thumbprint", thumbprint); });
    });
}
