// One method of "opcua_client.rpc", run through the one handler skeleton:
// the call's checks, the method's bridge (the request loaded into the call's
// configuration), its test, then the reply. What the call loaded and opened
// goes after the reply, with its owner (call_config).
#pragma once

#include "base/outcome.h"
#include "rpc/call_config.h"
#include "base/scoped_blob_buf.h"

#include <cxx/libubus.h>

#include <string>

// What a method's test answers: a text ({"error": 0, "result": text}, with
// "reason" when one is given), or a message of the method's own fields.
class method_answer {
public:
    // text is the method's own and lives until the reply is sent.
    void set_text(const char *text, std::string reason = {})
    {
        text_ = text;
        reason_ = std::move(reason);
    }
    // The message to build, which then is the answer.
    blob_buf &fields()
    {
        has_fields_ = true;
        return fields_.buf;
    }

    const char *text() const { return text_; }
    const char *reason() const { return reason_.empty() ? nullptr : reason_.c_str(); }
    blob_buf *built_fields() { return has_fields_ ? &fields_.buf : nullptr; }

private:
    const char *text_ = "OK";
    std::string reason_;
    scoped_blob_buf fields_;
    bool has_fields_ = false;
};

class rpc_method {
public:
    virtual ~rpc_method() = default;
    // The bridge's name, for the log line of its failure.
    virtual const char *bridge_name() const = 0;
    // Loads the request into config (which holds what was loaded): failed
    // with the first cause of what did not load when the bridge gave nothing.
    virtual outcome load(struct blob_attr *msg, call_config &config) = 0;
    // The test: good with its answer set, or failed with the cause.
    virtual outcome run(call_config &config, method_answer &answer) = 0;
};

// A method whose bridge loads one record (a server, a value, a master).
template <typename Record, Record *(*Bridge)(struct blob_attr *, first_cause &)>
class bridged_method : public rpc_method {
public:
    explicit bridged_method(const char *bridge_name) : bridge_name_(bridge_name) {}
    const char *bridge_name() const override { return bridge_name_; }
    outcome load(struct blob_attr *msg, call_config &config) override
    {
        first_cause causes;
        loaded_ = config.hold(Bridge(msg, causes));
        return loaded_ ? outcome()
                       : outcome::failure(causes.take(), UA_STATUSCODE_BADCONFIGURATIONERROR);
    }

protected:
    Record *loaded_ = nullptr;  // held by the call's configuration

private:
    const char *bridge_name_;
};

// The handler of every method: answers the call itself and returns the
// reply's status, or 1 without a reply for a null argument; no exception
// leaves it.
int rpc_handle(rpc_method &method, struct ubus_context *ctx, struct ubus_request_data *req,
               struct blob_attr *msg) noexcept;
