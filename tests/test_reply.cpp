/*
 * Checks the bytes that reply() hands to ubus and the value it returns. A reply_sink plays the
 * host: its capture passes each message to send(), which stores the payload and answers with a
 * status the test can set. expected_record() spells the same record out by hand, so the comparison
 * does not go through any blobmsg code. The tests cover good replies, null arguments and a send
 * that fails.
 */
#include "rpc/reply.h"
#include "reply_capture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A host side that keeps the raw bytes of every record it is handed.
struct reply_sink {
    ubus_context ctx{};
    ubus_request_data req{};
    std::vector<std::vector<unsigned char>> records;
    int status = 0;
    // The lambda holds this, so a sink has to stay where it was built: a copy would still deliver
    // to the first one.
    reply_capture capture{&ctx, [this](ubus_request_data *, blob_attr *msg) { return send(msg); }};

    int send(blob_attr *msg)
    {
        // blob_data() and blob_len() both leave out the outer four-byte header, so a record begins
        // at its first field.
        auto *data = static_cast<unsigned char *>(blob_data(msg));
        records.emplace_back(data, data + blob_len(msg));
        return status;
    }
};

std::vector<unsigned char> bytes(std::initializer_list<int> list)
{
    return std::vector<unsigned char>(list.begin(), list.end());
}

// The fields of a record as they go over the wire: a big-endian header
// (extended bit, type, length with header), the padded name, the value. The
// last field's padding is left out: the root may or may not count it.
std::vector<unsigned char> expected_record(int error, const std::string &result)
{
    // Length 16 is 4 for the header, 8 for the name (2 length bytes, 5 letters, a NUL) and 4 for
    // the number.
    std::vector<unsigned char> wire =
        bytes({0x85, 0, 0, 16, 0, 5, 'e', 'r', 'r', 'o', 'r', 0, 0, 0, 0, error});
    // The name takes 2 + 6 + 1 = 9 bytes, padded to 12; "OK" then gives 4 + 12 + 2 + 1 = 19. The
    // length goes into a single byte, so a result may have at most 238 characters here.
    int raw = 4 + 12 + static_cast<int>(result.size()) + 1;
    std::vector<unsigned char> field =
        bytes({0x83, 0, 0, raw, 0, 6, 'r', 'e', 's', 'u', 'l', 't', 0, 0, 0, 0});
    wire.insert(wire.end(), field.begin(), field.end());
    wire.insert(wire.end(), result.begin(), result.end());
    wire.push_back(0);
    return wire;
}

TEST(Reply, RecordHasErrorThenResultOnTheWire)
{
    struct {
        const char *result;
        bool error;
    } cases[] = {{"OK", false}, {"ERROR", true}, {"", false}, {"{\n\t\"v\": 1\n}", false}};
    for (const auto &c : cases) {
        reply_sink sink;
        EXPECT_EQ(reply(&sink.ctx, &sink.req, c.result, c.error), 0) << c.result;
        ASSERT_EQ(sink.records.size(), 1u);
        std::vector<unsigned char> expected = expected_record(c.error ? 1 : 0, c.result);
        std::vector<unsigned char> got = sink.records[0];
        ASSERT_GE(got.size(), expected.size()) << c.result;
        // Only padding up to the next multiple of four may follow: for "OK" 35 bytes are expected
        // and 36 allowed.
        ASSERT_LE(got.size(), (expected.size() + 3) / 4 * 4) << c.result;
        EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + expected.size()), expected)
            << c.result;
        for (size_t i = expected.size(); i < got.size(); ++i)
            EXPECT_EQ(got[i], 0) << c.result;
    }
}

TEST(Reply, InvalidArgumentsSendNothing)
{
    reply_sink sink;
    struct {
        ubus_context *ctx;
        ubus_request_data *req;
        const char *result;
    } cases[] = {{nullptr, &sink.req, "OK"}, {&sink.ctx, nullptr, "OK"}, {&sink.ctx, &sink.req, nullptr}};
    for (const auto &c : cases) {
        test_log::capture log(7);
        EXPECT_EQ(reply(c.ctx, c.req, c.result, false), 1);
        EXPECT_EQ(test_log::messages(log.stop()),
                  (std::vector<std::string>{"entered", "invalid arguments", "left"}));
    }
    EXPECT_TRUE(sink.records.empty());
}

TEST(Reply, FailedSendGivesOne)
{
    reply_sink sink;
    // send() stores the record before it returns this status, so one record is still seen, and
    // reply() gives 1 rather than the ubus status.
    sink.status = UBUS_STATUS_NO_DATA;
    test_log::capture log(2);
    EXPECT_EQ(reply(&sink.ctx, &sink.req, "OK", false), 1);
    EXPECT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(test_log::messages(log.stop()), std::vector<std::string>{"ubus_send_reply() failure"});
}

} // namespace
