// The certificate methods through the plug-in and rpc-host: the router's
// own certificate handed out, a trusted certificate stored, listed and
// forgotten, and each bad request refused with its reason, the folder as it
// was.
#include "support/certs.h"
#include "support/e2e.h"
#include "support/identity_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <sys/stat.h>

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Calls the certificate methods against a trust folder inside a temporary directory and checks
// both the replies and the files left behind. The fixture's call() writes the folder's path into
// the package configuration for each request, so what one call stores is found by the next through
// the folder. files() lists that folder for comparison before and after. file_text() and
// base64_of_file() turn certificates on disk into the bytes and the text that requests and replies
// are compared with.
std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits, with "=" for
// bytes that are not there. The single byte 0x4D becomes 0x4D0000, whose first two digits are 19
// and 16, so the text is "TQ==". An empty file gives an empty text.
std::string base64_of_file(const std::string &path)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string bytes = file_text(path);
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise extend its
        // sign into the higher bits and spoil the digits.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

class trust : public testing::Test {
protected:
    e2e::call_result call(const std::string &method, const json &request) const
    {
        e2e::call_options options;
        options.package = "config main 'main'\n\toption trust_dir '" + folder() + "'\n";
        return e2e::call(method, request, options);
    }
    std::string folder() const { return dir_.at("trusted"); }
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        // With an error code the iterator does not throw when the folder does not exist yet; the
        // loop is skipped and the set is empty. The lock file is left out because it is no
        // certificate.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder(), ec))
            if (e.path().filename() != ".lock")
                names.insert(e.path().filename().string());
        return names;
    }
    // GoogleTest makes a new fixture object for each test, so no test sees certificates stored by
    // another.
    test_fs::temp_dir dir_;
};

TEST_F(trust, the_router_hands_out_its_own_certificate)
{
    e2e::call_result r = call("client_certificate", {{"timeout", 5000}});
    // The default of -1 makes a reply without an error field fail as well.
    ASSERT_EQ(r.reply.value("error", -1), 0) << r.out;
    EXPECT_EQ(r.reply.value("certificate", ""),
              base64_of_file(test_identity::folder() + "/certificate.der"));
    EXPECT_EQ(r.reply.value("thumbprint", "").size(), 40u);
    EXPECT_EQ(r.reply.value("application_uri", "").rfind("urn:opcua_client:", 0), 0u) << r.out;
    EXPECT_NE(r.reply.value("subject", "").find("CN=opcua_client@"), std::string::npos);
    // The times are compared as text. Two missing fields would both be empty and fail too, as the
    // comparison is strict.
    EXPECT_LT(r.reply.value("not_before", ""), r.reply.value("not_after", ""));
    EXPECT_EQ(r.reply["key"], json({{"algorithm", "RSA"}, {"bits", 2048}}));
    // Searches the raw output, not single fields, so a private key in PEM form would be noticed
    // wherever it stood.
    EXPECT_EQ(r.out.find("PRIVATE"), std::string::npos);
}

TEST_F(trust, a_certificate_is_trusted_listed_and_forgotten)
{
    const std::string certificate = base64_of_file(test_certs::certificates().server.certificate);
    e2e::call_result stored = call("trust_certificate", {{"certificate", certificate}});
    ASSERT_EQ(stored.reply.value("error", -1), 0) << stored.out;
    const std::string thumbprint = stored.reply.value("thumbprint", "");
    EXPECT_EQ(stored.reply.value("path", ""), folder() + "/" + thumbprint + ".der");
    EXPECT_EQ(file_text(stored.reply.value("path", "")),
              file_text(test_certs::certificates().server.certificate));
    // Trusting the same certificate again must give the very same reply, and the list below must
    // still hold one entry.
    EXPECT_EQ(call("trust_certificate", {{"certificate", certificate}}).reply, stored.reply);

    e2e::call_result listed = call("trusted_certificates", json::object());
    ASSERT_EQ(listed.reply.value("certificates", json::array()).size(), 1u) << listed.out;
    const json &row = listed.reply["certificates"][0];
    EXPECT_EQ(row.value("thumbprint", ""), thumbprint);
    EXPECT_EQ(row.value("path", ""), stored.reply.value("path", ""));
    EXPECT_FALSE(row.value("subject", "").empty());

    e2e::call_result forgotten = call("forget_certificate", {{"thumbprint", thumbprint}});
    EXPECT_EQ(forgotten.reply.value("error", -1), 0) << forgotten.out;
    EXPECT_TRUE(files().empty());
    // The list has to be there and empty; a missing field would read as null and not equal an
    // empty array.
    EXPECT_EQ(call("trusted_certificates", json::object()).reply["certificates"], json::array());
}

// Every bad request is refused with its reason before the folder is
// touched, and the folder's one certificate stays as it was.
TEST_F(trust, bad_requests_change_nothing)
{
    const std::string certificate = base64_of_file(test_certs::certificates().server.certificate);
    // One certificate is stored first, so that the final comparison has something that could be
    // lost.
    ASSERT_EQ(call("trust_certificate", {{"certificate", certificate}}).reply.value("error", -1), 0);
    const std::set<std::string> before = files();
    struct bad_case {
        const char *label;
        const char *method;
        json request;
        std::string reason;
    };
    // Each row should fail at one particular check. The 100000 characters are valid base64 for
    // 75000 bytes, above the 65536 allowed. The key file is valid base64 too but holds no
    // certificate. Forty "A" are refused for their form, since only lower-case digits pass, while
    // forty "a" pass that check and fail because no such certificate is stored.
    const bad_case cases[] = {
        {"no certificate", "trust_certificate", json::object(), "option certificate is missing"},
        {"certificate no text", "trust_certificate", {{"certificate", 7}}, "option certificate must be a text"},
        {"invalid base64", "trust_certificate", {{"certificate", "not base64!"}},
         "option certificate: invalid base64 (nor PEM text)"},
        {"no certificate inside", "trust_certificate", {{"certificate", base64_of_file(test_certs::certificates().server.key)}},
         "option certificate: the text is no X.509 certificate, DER or PEM"},
        {"over the bound", "trust_certificate", {{"certificate", std::string(100000, 'A')}},
         "option certificate: more than 64 KiB, the most a certificate may have"},
        {"timeout out of range", "trust_certificate", {{"certificate", certificate}, {"timeout", 5}},
         "option timeout must be 10 to 3600000 ms"},
        {"timeout no number", "trusted_certificates", {{"timeout", "5000"}}, "option timeout must be a number"},
        {"no thumbprint", "forget_certificate", json::object(), "option thumbprint is missing"},
        {"malformed thumbprint", "forget_certificate", {{"thumbprint", "../trusted/x"}},
         "option thumbprint must be 40 hex digits (a SHA-1 as trusted_certificates gives it)"},
        {"upper-case thumbprint", "forget_certificate", {{"thumbprint", std::string(40, 'A')}},
         "option thumbprint must be 40 hex digits (a SHA-1 as trusted_certificates gives it)"},
        {"unknown thumbprint", "forget_certificate", {{"thumbprint", std::string(40, 'a')}},
         "option thumbprint: no trusted certificate " + std::string(40, 'a')},
        {"no timeout", "client_certificate", json::object(),
         "option timeout is missing (making the identity may take seconds)"},
        {"huge timeout", "client_certificate", {{"timeout", 5000000000LL}}, "option timeout must be 10 to 3600000 ms"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.label);
        e2e::call_result r = call(c.method, c.request);
        EXPECT_EQ(r.reply, e2e::error_reply()) << r.out;
        // The error reply is the same for all rows, so only the reason shows that the intended
        // check refused the request.
        EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_EQ(files(), before);
}

// A trust folder that is not the router's alone is refused: another could
// put a certificate there to be trusted.
TEST_F(trust, a_folder_open_to_others_is_refused)
{
    const std::string certificate = base64_of_file(test_certs::certificates().server.certificate);
    fs::create_directory(dir_.at("elsewhere"));
    // The link takes the place of the trust folder itself, so nothing may exist under that name
    // yet.
    fs::create_directory_symlink(dir_.at("elsewhere"), folder());
    e2e::call_result r = call("trust_certificate", {{"certificate", certificate}});
    EXPECT_EQ(r.reason, "option trust_dir '" + folder() + "': the folder is a symbolic link");
    // Nothing may have been written through the link into its target.
    EXPECT_TRUE(fs::is_empty(dir_.at("elsewhere")));

    // Removes the link and not the directory it points to, which frees the name for a real folder.
    fs::remove(folder());
    fs::create_directory(folder());
    // The mode is set separately because the umask cuts down the permissions of a newly created
    // directory, while chmod applies them in full.
    chmod(folder().c_str(), 0777);
    // Merely listing is refused as well, so the folder check is not limited to storing.
    r = call("trusted_certificates", json::object());
    EXPECT_EQ(r.reason, "option trust_dir '" + folder() + "': the folder may be written by anyone");
}

}  // namespace
