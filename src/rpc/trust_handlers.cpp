// Handlers of client_certificate, trust_certificate, trusted_certificates
// and forget_certificate. Each checks its whole request first, then touches
// the folder, then builds its reply's fields.
#include "rpc/trust_handlers.h"

#include "cfg/request_tables.h"
#include "identity/certificate_facts.h"
#include "identity/client_identity.h"
#include "log/log.h"
#include "rpc/method.h"
#include "rpc/request_fields.h"
#include "trust/certificate_text.h"
#include "trust/trust_folder.h"

#include <open62541/types.h>

#include <new>
#include <optional>
#include <vector>

namespace {

// Waiting for the trust folder's lock without a timeout of the request's.
constexpr int32_t default_folder_wait_ms = 5000;

// True when the field was added. The text goes in as a C string, so it would end at its first NUL.
bool add_text(blob_buf &b, const char *name, const std::string &text)
{
    return blobmsg_add_string(&b, name, text.c_str()) == 0;
}

// {"error": 0, "result": "OK", ...what add puts in}, or the cause when the
// reply cannot be built.
template <typename Add>
outcome answer_ok(method_answer &answer, Add &&add)
{
    // Calling fields() already marks the buffer as the answer. If building fails below, the failed
    // outcome makes rpc_handle call fail() instead, so a half-built message is not sent.
    blob_buf &b = answer.fields();
    // The order counts: the buffer must be initialized before the first field goes in, and add
    // runs only once the two common fields are there. The chain stops at the first step that
    // fails.
    const bool ok = blob_buf_init(&b, 0) == 0 && blobmsg_add_u32(&b, "error", 0) == 0 &&
                    blobmsg_add_string(&b, "result", "OK") == 0 && add(b);
    if (ok)
        return {};
    LOGX(2, "reply building failure");
    return outcome::failure("the answer could not be built (out of memory)",
                            UA_STATUSCODE_BADOUTOFMEMORY);
}

// The text of a field the request needs; failed with the cause without it.
outcome required_text(struct blob_attr *field, const char *name, std::string &out)
{
    if (!field)
        return failure(UA_STATUSCODE_BADINVALIDARGUMENT, "option %s is missing", name);
    // The data length includes the closing NUL, hence the - 1: "abc" has length 4 and 3 bytes are
    // kept. An empty text is not a missing one; it passes here as an empty string.
    out.assign(blobmsg_get_string(field), blobmsg_data_len(field) - 1);
    return {};
}

// Has no outcome to return, so a failed conversion is thrown as bad_alloc; it passes through
// answer_ok and ends in the catch of rpc_handle, which answers "ERROR".
std::string base64_of(const byte_string &der)
{
    UA_ByteString view = ua_view(der);
    UA_String text = UA_STRING_NULL;
    if (UA_ByteString_toBase64(&view, &text) != UA_STATUSCODE_GOOD)
        throw std::bad_alloc();
    // A UA_String has a length and no promised NUL, so both are given. The copy must be made
    // before UA_String_clear releases the bytes.
    std::string out(reinterpret_cast<const char *>(text.data), text.length);
    UA_String_clear(&text);
    return out;
}

// Adds the certificate's fields and then a nested "key" table with the algorithm and the size in
// bits. Each addition depends on the one before it, so false means that the message is incomplete
// and must not be sent.
bool add_identity(blob_buf &b, const client_identity &identity, const certificate_facts &facts)
{
    bool ok = add_text(b, "certificate", base64_of(identity.certificate)) &&
              add_text(b, "thumbprint", utl_sha1_hex(ua_view(identity.certificate))) &&
              add_text(b, "application_uri", identity.application_uri) &&
              add_text(b, "subject", facts.subject) &&
              add_text(b, "not_before", facts.not_before) &&
              add_text(b, "not_after", facts.not_after);
    // A null key stands both for a table that could not be opened and for an earlier field that
    // failed, so the next line needs to test only key.
    void *key = ok ? blobmsg_open_table(&b, "key") : nullptr;
    ok = key && add_text(b, "algorithm", facts.key_algorithm) &&
         blobmsg_add_u32(&b, "bits", static_cast<uint32_t>(facts.key_bits)) == 0;
    // Depends on key and not on ok: an opened table is closed even when a field inside it failed,
    // so that the buffer's nesting is ended properly.
    if (key)
        blobmsg_close_table(&b, key);
    return ok;
}

// The listing asks for the subject and the expiry too; the reply to trust_certificate passes false
// and carries only the thumbprint and the path.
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
    // Stops at the first row that cannot be added. With no rows the loop does not run and the
    // reply holds an empty array, which counts as success.
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        // Array elements carry no name, hence the null.
        void *table = blobmsg_open_table(&b, nullptr);
        ok = table && add_trusted(b, rows[i], true);
        // As with the array below, what was opened is closed whether or not its content went in.
        if (table)
            blobmsg_close_table(&b, table);
    }
    if (array)
        blobmsg_close_array(&b, array);
    return ok;
}

// A method of a few plain fields and a timeout, which loads no configuration:
// its load checks the whole request and keeps its fields and deadline.
template <size_t N, const blobmsg_policy (&Policy)[N], size_t TimeoutIndex>
class fields_method : public rpc_method {
public:
    // The methods built on this template share this name, so the log line of a failed load does
    // not tell which of them it was.
    const char *bridge_name() const override { return "rpc_parse_fields"; }
    outcome load(struct blob_attr *msg, call_config &) override
    {
        // The types are checked first, then the presence of a required timeout, then its range. A
        // failure at any of them ends the call before run(), so nothing in the trust folder has
        // been touched.
        if (outcome parsed = rpc_parse_fields(Policy, N, msg, tb_); !parsed.ok())
            return parsed;
        if (needs_timeout_ && !tb_[TimeoutIndex])
            return outcome::failure(
                "option timeout is missing (making the identity may take seconds)",
                UA_STATUSCODE_BADINVALIDARGUMENT);
        // Without the field the wait is 5000 ms. The deadline counts from this point, not from the
        // arrival time that the call's configuration was given.
        return rpc_timeout_deadline(tb_[TimeoutIndex], default_folder_wait_ms, deadline_);
    }

protected:
    // Points into the request message and owns nothing; a slot is null when its field was not
    // given. Usable in run() because rpc_handle calls it while the message is still there.
    struct blob_attr *tb_[N] = {};
    // Set only by a load() that succeeded; run() relies on that order.
    std::chrono::steady_clock::time_point deadline_;
    // A derived class sets this in its constructor, before load() reads it.
    bool needs_timeout_ = false;
};

// Answers with the client's own certificate and the facts read from it. A request without a
// timeout fails in load(), so the 5000 ms fallback is not used here.
class client_certificate_method
    : public fields_method<TIMEOUT_REQ_MAX, timeout_policy, TIMEOUT_REQ_TIMEOUT> {
public:
    client_certificate_method() { needs_timeout_ = true; }
    outcome run(call_config &, method_answer &answer) override
    {
        bool refused = false;
        std::string reason;
        std::optional<client_identity> identity =
            utl_client_identity(utl_identity_dir(), true, deadline_, refused, nullptr, &reason);
        if (!identity)
            return outcome::failure(reason, UA_STATUSCODE_BADCERTIFICATEINVALID);
        // The facts are read from the certificate before the reply is begun, so an unreadable one
        // gives a cause of its own and not a building failure.
        std::optional<certificate_facts> facts = utl_certificate_facts(identity->certificate);
        if (!facts)
            return outcome::failure("the client identity's certificate is unusable",
                                    UA_STATUSCODE_BADCERTIFICATEINVALID);
        // Capturing by reference is sound because answer_ok calls the lambda before it returns,
        // while identity and facts still exist.
        return answer_ok(answer, [&](blob_buf &b) { return add_identity(b, *identity, *facts); });
    }
};

// Runs three steps in a chain: take the text from the request, turn it into DER, store that in the
// trust folder. Each step runs only if the one before it succeeded, so done holds the first
// failure and bad input does not reach the folder.
class trust_certificate_method
    : public fields_method<TRUST_REQ_MAX, trust_certificate_policy, TRUST_REQ_TIMEOUT> {
public:
    outcome run(call_config &, method_answer &answer) override
    {
        std::string text;
        byte_string der;
        trusted_certificate stored;
        outcome done = required_text(tb_[TRUST_REQ_CERTIFICATE], "certificate", text);
        if (done.ok())
            done = utl_certificate_from_text(text, der);
        if (done.ok())
            done = utl_trust_certificate(utl_trust_dir(), der, deadline_, stored);
        if (!done.ok())
            return done;
        // The reply is built after the certificate was stored, so a failure here reports an error
        // although the folder step has succeeded.
        return answer_ok(answer, [&](blob_buf &b) { return add_trusted(b, stored, false); });
    }
};

// Lists the trust folder within the deadline. The rows are collected in full before the reply is
// begun, so a failed listing leaves no partial message.
class trusted_certificates_method
    : public fields_method<TIMEOUT_REQ_MAX, timeout_policy, TIMEOUT_REQ_TIMEOUT> {
public:
    outcome run(call_config &, method_answer &answer) override
    {
        std::vector<trusted_certificate> rows;
        if (outcome listed = utl_trusted_certificates(utl_trust_dir(), deadline_, rows); !listed.ok())
            return listed;
        return answer_ok(answer, [&](blob_buf &b) { return add_trusted_rows(b, rows); });
    }
};

class forget_certificate_method
    : public fields_method<FORGET_REQ_MAX, forget_certificate_policy, FORGET_REQ_TIMEOUT> {
public:
    outcome run(call_config &, method_answer &answer) override
    {
        std::string thumbprint;
        // Only the presence of the thumbprint is checked here; its form is left to
        // utl_forget_certificate.
        outcome done = required_text(tb_[FORGET_REQ_THUMBPRINT], "thumbprint", thumbprint);
        if (done.ok())
            done = utl_forget_certificate(utl_trust_dir(), thumbprint, deadline_);
        if (!done.ok())
            return done;
        return answer_ok(answer, [&](blob_buf &b) { return add_text(b, "thumbprint", thumbprint); });
    }
};

// Makes a new method object for each call, so fields and deadlines are not carried over from one
// request to the next. The object outlives the reply, which rpc_handle sends before it returns.
template <typename Method>
int handle(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg)
{
    Method method;
    return rpc_handle(method, ctx, req, msg);
}

}  // namespace

// These entry points have C linkage for the method table. The object and the method name stay
// unnamed because the choice of handler already fixes the method.
extern "C" int client_certificate_cb(struct ubus_context *ctx, struct ubus_object *,
                                     struct ubus_request_data *req, const char *,
                                     struct blob_attr *msg)
{
    LOG_TRACE();
    return handle<client_certificate_method>(ctx, req, msg);
}

extern "C" int trust_certificate_cb(struct ubus_context *ctx, struct ubus_object *,
                                    struct ubus_request_data *req, const char *,
                                    struct blob_attr *msg)
{
    LOG_TRACE();
    return handle<trust_certificate_method>(ctx, req, msg);
}

extern "C" int trusted_certificates_cb(struct ubus_context *ctx, struct ubus_object *,
                                       struct ubus_request_data *req, const char *,
                                       struct blob_attr *msg)
{
    LOG_TRACE();
    return handle<trusted_certificates_method>(ctx, req, msg);
}

extern "C" int forget_certificate_cb(struct ubus_context *ctx, struct ubus_object *,
                                     struct ubus_request_data *req, const char *,
                                     struct blob_attr *msg)
{
    LOG_TRACE();
    return handle<forget_certificate_method>(ctx, req, msg);
}
