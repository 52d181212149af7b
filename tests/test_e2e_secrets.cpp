// Secrets never reach the log: calls of every method through rpc-host with
// every message written (option debug 8, the stack's own trace included),
// user-name logins with known passwords, and Sign&Encrypt with a private key
// in DER and in PEM form. Nothing that rpc-host writes, reply or log, holds a
// password, a line of the key's base64 text or any 16 bytes of the key.
#include "support/certs.h"
#include "support/e2e.h"
#include "support/e2e_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using nlohmann::json;

namespace {

const char *const user_name = "operator";
const char *const user_password = "Pw-7f3a9c-secret";
const char *const wrong_password = "Wrong-5e1b-secret";
constexpr size_t window = 16;

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(const std::string &bytes)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                     uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6)
            out += alphabet[(v >> k) & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// What must never be written: the key's base64 body as PEM lays it out, 64
// characters a line, and every 16 bytes of the key itself.
class key_material {
public:
    explicit key_material(const std::string &der) : der_(der)
    {
        std::string text = base64(der);
        for (size_t at = 0; at < text.size(); at += 64)
            lines_.push_back(text.substr(at, 64));
        for (size_t at = 0; at + window <= der_.size(); ++at)
            windows_.insert(std::string_view(der_).substr(at, window));
    }

    testing::AssertionResult absent_from(const std::string &text) const
    {
        for (const std::string &line : lines_)
            if (line.size() >= window && text.find(line) != std::string::npos)
                return testing::AssertionFailure() << "a base64 line of the key: " << line;
        for (size_t at = 0; at + window <= text.size(); ++at)
            if (windows_.count(std::string_view(text).substr(at, window)))
                return testing::AssertionFailure() << "16 bytes of the key at offset " << at;
        return testing::AssertionSuccess();
    }

private:
    std::string der_;
    std::vector<std::string> lines_;
    std::unordered_set<std::string_view> windows_;
};

class e2e_secrets : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        server_ = std::make_unique<e2e::demo_server>(std::vector<std::string>{
            "--certificate", certs.server.certificate, "--key", certs.server.key, "--trust",
            certs.client.certificate, "--user", std::string(user_name) + ":" + user_password});
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ASSERT_FALSE(server_->url().empty()) << server_->startup_error(); }

    static json server(const std::string &password, const std::string &key)
    {
        const test_certs::cert_set &certs = test_certs::certificates();
        return {{"url", server_->url()},        {"timeout", 5000},
                {"identity", 1},                {"username", user_name},
                {"password", password},         {"security_mode", 2},
                {"application_uri", test_certs::client_uri},
                {"certificate", certs.client.certificate},
                {"key", key},                   {"tcl", json::array({certs.server.certificate})}};
    }

    // Every method once with that server table; what rpc-host wrote, all of it.
    static std::string written_by_calls(const json &s)
    {
        json node = e2e::node_table("Int32");
        json group_server = s;
        group_server["id"] = "s1";
        json group_node = node;
        group_node["node_id"] = "n1";
        group_node["server_id"] = "s1";
        const std::vector<std::pair<std::string, json>> calls = {
            {"test_server", s},
            {"test_server_node", {{"server", s}, {"server_node", node}}},
            {"test_value", {{"group_value", json::object()}, {"server", s}, {"server_node", node}}},
            {"test_value_group",
             {{"group", {{"fail_mode", 0}}},
              {"servers", json::array({group_server})},
              {"server_nodes", json::array({group_node})},
              {"group_values", json::array({{{"server_node", "n1"}}})}}}};
        e2e::call_options debug8;
        debug8.debug = 8;
        std::string written;
        for (const auto &[method, message] : calls) {
            e2e::call_result r = e2e::call(method, message, debug8);
            EXPECT_EQ(r.exit_code, 0) << method << "\n" << r.log.substr(0, 2000);
            written += r.out + r.log;
        }
        return written;
    }

private:
    static std::unique_ptr<e2e::demo_server> server_;
};

std::unique_ptr<e2e::demo_server> e2e_secrets::server_;

std::string pem_path(const std::string &der_path)
{
    return der_path.substr(0, der_path.size() - 4) + ".pem";
}

TEST_F(e2e_secrets, the_right_password_and_the_der_key_are_never_written)
{
    const std::string key = test_certs::certificates().client.key;
    std::string written = written_by_calls(server(user_password, key));
    // The calls did log in and read: the log is the one of working calls.
    EXPECT_NE(written.find("\"result\": \"OK\""), std::string::npos) << written.substr(0, 2000);
    EXPECT_NE(written.find("identity.username='operator'"), std::string::npos);
    EXPECT_NE(written.find("ua_log()"), std::string::npos);  // the stack's messages are there
    EXPECT_EQ(written.find(user_password), std::string::npos);
    const std::string der = file_bytes(key);
    key_material material(der);
    ASSERT_FALSE(material.absent_from("..." + der.substr(300, window) + "..."));
    EXPECT_TRUE(material.absent_from(written));
}

TEST_F(e2e_secrets, a_refused_password_and_the_pem_key_are_never_written)
{
    const std::string key = pem_path(test_certs::certificates().client.key);
    std::string written = written_by_calls(server(wrong_password, key));
    EXPECT_NE(written.find("UA_Client_connect() fail ("), std::string::npos)
        << written.substr(0, 2000);
    EXPECT_EQ(written.find(wrong_password), std::string::npos);
    EXPECT_EQ(written.find(user_password), std::string::npos);
    // The PEM file's body is the DER key's base64 text.
    const std::string der = file_bytes(test_certs::certificates().client.key);
    EXPECT_TRUE(key_material(der).absent_from(written));
    EXPECT_TRUE(key_material(file_bytes(key)).absent_from(written));
}

}  // namespace
