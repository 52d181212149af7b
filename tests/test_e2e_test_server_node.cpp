// test_server_node through the plug-in and rpc-host against the demo server:
// every node of its address space, read or refused.
#include "support/e2e.h"
#include "support/e2e_values.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

using nlohmann::json;

namespace {

// Sends one test_server_node request for each row of the demo address space and checks the answer,
// then sends three hand-made requests that must fail. The fixture holds one demo server in a
// static pointer for a whole suite, and SetUp keeps a test body from running when that server has
// no url. request() joins the server table with a node table, e2e::call() carries it out, and the
// tests compare the reply and look for expected lines in the log.
class test_server_node : public testing::TestWithParam<demo::node_row> {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<e2e::demo_server>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override { ASSERT_FALSE(server_->url().empty()) << server_->startup_error(); }

    static json request(const json &node)
    {
        return {{"server",
                 {{"url", server_->url()}, {"timeout", 5000}, {"identity", 0},
                  {"security_mode", 0}}},
                {"server_node", node}};
    }

    static std::unique_ptr<e2e::demo_server> server_;
};

std::unique_ptr<e2e::demo_server> test_server_node::server_;

TEST_P(test_server_node, answers_the_value_text_or_refuses_the_node)
{
    const demo::node_row &row = GetParam();
    e2e::call_result r = e2e::call("test_server_node", request(e2e::node_table(row)));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    // Asked before the refusal text, because a large string fails for its size and its log line is
    // fixed here, not taken from the row.
    if (row.kind == demo::node_kind::large_string) {
        // Read, but more than one ubus message carries.
        EXPECT_EQ(r.reply, e2e::error_reply());
        EXPECT_TRUE(test_log::in_order(r.log, {"is more than ubus carries"}));
    } else if (row.refusal.empty()) {
        EXPECT_EQ(r.reply, e2e::ok_reply(e2e::expected_json(row))) << r.log;
    } else {
        EXPECT_EQ(r.reply, e2e::error_reply());
        EXPECT_TRUE(test_log::in_order(r.log, {std::string(row.refusal)}));
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and no duplicates, so the
// row names have to keep to that.
INSTANTIATE_TEST_SUITE_P(address_space, test_server_node,
                         testing::ValuesIn(demo::address_space.begin(), demo::address_space.end()),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs as a suite of its own, so the inherited set-up starts a fresh demo server for it. Its tests
// use TEST_F and have no row, so they must not call GetParam().
class test_server_node_request : public test_server_node {};

TEST_F(test_server_node_request, unknown_node_fails_the_test)
{
    json node = {{"name", "nope"}, {"ns", "1"}, {"type", "1"}, {"id", "Demo.DoesNotExist"}};
    e2e::call_result r = e2e::call("test_server_node", request(node));
    EXPECT_EQ(r.reply, e2e::error_reply());
    EXPECT_TRUE(test_log::in_order(r.log, {"failure to read node class (BadNodeIdUnknown)"}));
}

TEST_F(test_server_node_request, bad_identifier_fails_before_connecting)
{
    json node = {{"name", "bad"}, {"ns", "1"}, {"type", "0"}, {"id", "not-a-number"}};
    e2e::call_result r = e2e::call("test_server_node", request(node));
    EXPECT_EQ(r.reply, e2e::error_reply());
    EXPECT_TRUE(test_log::in_order(r.log, {"server node, node ID is invalid",
                                           "Server object is missing server node",
                                           "cfg_load_server_node_blobmsg() failure"}));
    // The identifier is refused while the request is being loaded, so the log must show no attempt
    // to connect.
    EXPECT_TRUE(test_log::absent(r.log, "UA_Client_connect"));
}

TEST_F(test_server_node_request, missing_server_node_table_fails_the_test)
{
    json req = request(json::object());
    req.erase("server_node");
    e2e::call_result r = e2e::call("test_server_node", req);
    EXPECT_EQ(r.reply, e2e::error_reply());
    EXPECT_TRUE(test_log::in_order(
        r.log, {"Server object is missing server node", "cfg_load_server_node_blobmsg() failure"}));
}

}  // namespace
