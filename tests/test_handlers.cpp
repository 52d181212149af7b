// The four method handlers called as the host calls them, with a reply
// capture that records the replies.
#include "rpc/handlers.h"
#include "support/blob_builder.h"
#include "support/e2e.h"
#include "support/log_capture.h"

#include "reply_capture.h"

#include <cxx/blobmsg_json.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Records every reply as JSON; send_status is what sending returns.
struct recording_host {
    // Zeroed context and request, with no bus connection behind them: replies end up in send() by
    // way of the capture.
    struct ubus_context ctx {};
    struct ubus_request_data req {};
    // replies and reasons grow together, so the same index in both belongs to the same reply.
    std::vector<json> replies;       // without their "reason"
    std::vector<std::string> reasons;
    int send_status = 0;
    // The lambda holds this, so a host must stay where it was built and not be copied or moved.
    // Being declared last, the capture is built after the members that send() uses and destroyed
    // before them.
    reply_capture capture{&ctx, [this](struct ubus_request_data *, struct blob_attr *msg) {
                              return send(msg);
                          }};

    int send(struct blob_attr *msg)
    {
        char *text = blobmsg_format_json_indent(msg, true, -1);
        std::string reason;
        // A null text is recorded as the reply to an empty string instead of being dereferenced.
        // The reason is split off here so that the rest can be compared exactly.
        replies.push_back(e2e::reply_of(text ? text : "", &reason));
        reasons.push_back(reason);
        free(text);
        // The reply is recorded even when a failure is reported, which lets a test tell a reply
        // that failed to go out from one that was not attempted.
        return send_status;
    }
};

struct handler {
    const char *name;
    ubus_handler_t cb;
};

// The names are also used as test name suffixes, where GoogleTest accepts only letters, digits and
// underscores.
const handler handlers[] = {{"test_server", server_cb},
                            {"test_server_node", server_node_cb},
                            {"test_value_group", value_group_cb},
                            {"test_value", value_cb}};

// Lets GoogleTest print the method's name for a parameter instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const handler &h)
{
    return os << h.name;
}

class every_handler : public testing::TestWithParam<handler> {};

TEST_P(every_handler, refuses_missing_arguments_without_a_reply)
{
    recording_host host;
    test_blob::blob msg(json::object());
    test_log::capture log(7);
    // Message, context and request are left out in turn, which makes the three log lines counted
    // below. The object argument is null in the accepted calls too, so it is not among the
    // required ones.
    EXPECT_EQ(GetParam().cb(&host.ctx, nullptr, &host.req, GetParam().name, nullptr), 1);
    EXPECT_EQ(GetParam().cb(nullptr, nullptr, &host.req, GetParam().name, msg.head()), 1);
    EXPECT_EQ(GetParam().cb(&host.ctx, nullptr, nullptr, GetParam().name, msg.head()), 1);
    EXPECT_EQ(test_log::count(log.stop(), "invalid arguments"), 3u);
    EXPECT_TRUE(host.replies.empty());
}

TEST_P(every_handler, answers_an_empty_request_with_error)
{
    recording_host host;
    test_blob::blob msg(json::object());
    test_log::capture log(7);
    // Status 0 although the request is bad: the failure travels in the reply, and status 1 is left
    // for calls that could not be answered.
    EXPECT_EQ(GetParam().cb(&host.ctx, nullptr, &host.req, GetParam().name, msg.head()), 0);
    log.stop();
    ASSERT_EQ(host.replies.size(), 1u);
    EXPECT_EQ(host.replies[0], json({{"error", 1}, {"result", "ERROR"}}));
    EXPECT_FALSE(host.reasons[0].empty());
}

TEST_P(every_handler, a_reply_that_cannot_be_sent_ends_with_status_1)
{
    recording_host host;
    // Any non-zero value would do; the handler must turn it into 1, not pass the 7 on, and must
    // not try a second time.
    host.send_status = 7;
    test_blob::blob msg(json::object());
    test_log::capture log(7);
    EXPECT_EQ(GetParam().cb(&host.ctx, nullptr, &host.req, GetParam().name, msg.head()), 1);
    log.stop();
    EXPECT_EQ(host.replies.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(methods, every_handler, testing::ValuesIn(handlers),
                         [](const auto &info) { return std::string(info.param.name); });

// The handler's line comes after those of the loaders and the bridge.
struct failure_case {
    // Becomes the test's name, so it is bound to the same characters as a method name.
    std::string label;
    ubus_handler_t cb;
    json request;
    std::vector<std::string> lines;
};

std::ostream &operator<<(std::ostream &os, const failure_case &c)
{
    return os << c.label;
}

class failed_load : public testing::TestWithParam<failure_case> {};

TEST_P(failed_load, is_logged_by_the_handler_last)
{
    recording_host host;
    test_blob::blob msg(GetParam().request);
    test_log::capture log(7);
    EXPECT_EQ(GetParam().cb(&host.ctx, nullptr, &host.req, "", msg.head()), 0);
    EXPECT_TRUE(test_log::in_order(log.stop(), GetParam().lines));
    ASSERT_EQ(host.replies.size(), 1u);
    EXPECT_EQ(host.replies[0], json({{"error", 1}, {"result", "ERROR"}}));
}

// Complete but for the url, so loading stops at the url check. The node and value cases nest the
// same table, which shows that a failure inside the server reaches their handlers as well.
const json server_without_url = {{"timeout", 5000}, {"identity", 0}, {"security_mode", 0}};

// In each row the last line comes from the load function of the method called, and the lines
// before it from deeper down. The group case has servers but no group, so it ends before any
// server is loaded.
INSTANTIATE_TEST_SUITE_P(
    cases, failed_load,
    testing::Values(
        failure_case{"server_without_url", server_cb, server_without_url,
                     {"server does not have a url", "cfg_load_server() failed",
                      "cfg_load_server_blobmsg() failure"}},
        failure_case{"node_without_url", server_node_cb,
                     {{"server", server_without_url}},
                     {"server does not have a url", "cfg_load_server() failed",
                      "cfg_load_server_node_blobmsg() failure"}},
        failure_case{"group_missing", value_group_cb, {{"servers", json::array()}},
                     {"Missing value group in master struct",
                      "cfg_load_value_group_blobmsg() failure"}},
        failure_case{"value_without_url", value_cb,
                     {{"server", server_without_url}, {"group_value", json::object()}},
                     {"server does not have a url", "cfg_load_server() failed",
                      "cfg_load_value_blobmsg() failure"}}),
    [](const auto &info) { return info.param.label; });

}  // namespace
