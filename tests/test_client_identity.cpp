// The router's client identity: made once with the stack, kept in its
// folder with the key for its owner alone, read back with the application
// URI of its certificate, refused (never replaced) when broken; and the
// command opcua-client-identity that makes it ahead. A made RSA key costs
// seconds, so the suites share theirs.
#include "identity/client_identity.h"
#include "identity/identity_make.h"
#include "session/session.h"
#include "log/reason.h"

#include "support/watchdog.h"
#include "support/certs.h"
#include "support/demo_server_fixture.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <open62541/client_config_default.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string command = BUILD_DIR "/opcua-client-identity";

byte_string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return byte_string(std::istreambuf_iterator<char>(in), {});
}

void put_file(const std::string &path, const byte_string &bytes, mode_t mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

mode_t mode_of(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The identity's files in dir, without the lock files that every use and
// every making make.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename() != ".lock" && entry.path().filename() != ".making")
            names.insert(entry.path().filename().string());
    return names;
}

// What `openssl x509 ARGS` prints about a DER certificate.
std::string openssl_text(const std::string &certificate, std::vector<std::string> args)
{
    args.insert(args.begin(), {"x509", "-inform", "DER", "-in", certificate, "-noout"});
    process_result r = run_process("openssl", args);
    return r.exit_code == 0 ? r.out : "openssl failed: " + r.err;
}

// openssl's "SHA1 Fingerprint=AB:CD:..." as the identity writes it.
std::string openssl_thumbprint(const std::string &certificate)
{
    const std::string text = openssl_text(certificate, {"-fingerprint", "-sha1"});
    std::string hex;
    for (char c : text.substr(text.find('=') + 1))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

std::string base64(const byte_string &bytes)
{
    UA_ByteString view = ua_view(bytes);
    UA_String text = UA_STRING_NULL;
    std::string out;
    if (UA_ByteString_toBase64(&view, &text) == UA_STATUSCODE_GOOD)
        out.assign(reinterpret_cast<const char *>(text.data), text.length);
    UA_String_clear(&text);
    return out;
}

std::string hex_of(const byte_string &bytes, size_t from, size_t count, const char *digits)
{
    std::string out;
    for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

// No piece of the key in text: raw, as hex or as base64 (which PEM is).
testing::AssertionResult holds_no_key(const std::string &text, const byte_string &key)
{
    std::vector<std::string> pieces;
    for (size_t at = 0; at + 8 <= key.size(); at += 64)
        pieces.emplace_back(reinterpret_cast<const char *>(key.data() + at), 8);
    pieces.push_back(hex_of(key, 300, 16, "0123456789abcdef"));
    pieces.push_back(hex_of(key, 300, 16, "0123456789ABCDEF"));
    pieces.push_back(base64(key).substr(400, 24));
    for (const std::string &piece : pieces) {
        if (text.find(piece) != std::string::npos)
            return testing::AssertionFailure() << "a piece of the key is in:\n" << text;
    }
    return testing::AssertionSuccess();
}

// UCI_CONFIG_DIR names a folder of the test while the object lives.
class uci_config {
public:
    explicit uci_config(const std::string &package)
    {
        if (const char *old = std::getenv("UCI_CONFIG_DIR"))
            old_ = old;
        dir_.write("opcua_client", package);
        setenv("UCI_CONFIG_DIR", dir_.path().c_str(), 1);
    }
    ~uci_config()
    {
        if (old_)
            setenv("UCI_CONFIG_DIR", old_->c_str(), 1);
        else
            unsetenv("UCI_CONFIG_DIR");
    }
    uci_config(const uci_config &) = delete;
    uci_config &operator=(const uci_config &) = delete;

    std::string path() const { return dir_.path().string(); }

private:
    test_fs::temp_dir dir_;
    std::optional<std::string> old_;
};

std::string main_section(const std::string &options)
{
    return "config main 'main'\n" + options;
}

process_result run_command(const std::vector<std::string> &args, const std::string &uci_dir = "")
{
    process_options options;
    if (!uci_dir.empty())
        options.env.emplace_back("UCI_CONFIG_DIR", uci_dir);
    return run_process(command, args, options);
}

std::string shown(const std::string &dir, const client_identity &id)
{
    return "folder: " + dir + "\napplication_uri: " + id.application_uri +
           "\nthumbprint: " + id.thumbprint + "\n";
}

// One identity made by the library into a folder that did not exist, shared
// by the suite.
class MadeIdentity : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new test_fs::temp_dir();
        dir_ = root_->at("opcua_client");
        test_log::capture log(8);
        made_ = utl_client_identity(dir_, true);
        made_log_ = log.stop();
    }
    static void TearDownTestSuite()
    {
        made_.reset();
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_.has_value()) << made_log_; }

    static std::string certificate_path() { return dir_ + "/certificate.der"; }
    static std::string key_path() { return dir_ + "/key.der"; }

    static test_fs::temp_dir *root_;
    static std::string dir_;
    static std::optional<client_identity> made_;
    static std::string made_log_;
};
test_fs::temp_dir *MadeIdentity::root_ = nullptr;
std::string MadeIdentity::dir_;
std::optional<client_identity> MadeIdentity::made_;
std::string MadeIdentity::made_log_;

void expect_same(const client_identity &a, const client_identity &b)
{
    EXPECT_EQ(a.certificate, b.certificate);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.application_uri, b.application_uri);
    EXPECT_EQ(a.thumbprint, b.thumbprint);
}

TEST_F(MadeIdentity, MadeOnceThenReadBack)
{
    EXPECT_TRUE(test_log::in_order(made_log_, {"made the folder '" + dir_ + "'",
                                               "making a client identity in '" + dir_ + "'",
                                               "made a client identity in '" + dir_ + "': " +
                                                   made_->application_uri + ", thumbprint " +
                                                   made_->thumbprint}));
    for (bool make : {false, true}) {
        SCOPED_TRACE(make);
        test_log::capture log(7);
        std::optional<client_identity> again = utl_client_identity(dir_, make);
        const std::string &text = log.stop();
        ASSERT_TRUE(again.has_value()) << text;
        expect_same(*again, *made_);
        EXPECT_TRUE(test_log::absent(text, "making"));
    }
    EXPECT_EQ(file_bytes(certificate_path()), made_->certificate);
    EXPECT_EQ(file_bytes(key_path()), made_->key);
}

TEST_F(MadeIdentity, KeyForItsOwnerAloneInAFolderOthersCannotWrite)
{
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"certificate.der", "key.der"}));
    EXPECT_EQ(mode_of(dir_ + "/.lock"), 0600u);
    EXPECT_EQ(mode_of(key_path()), 0600u);
    EXPECT_EQ(mode_of(certificate_path()), 0644u);
    EXPECT_EQ(mode_of(dir_) & 0022u, 0u);
}

TEST_F(MadeIdentity, CertificateNamesTheApplicationUri)
{
    char name[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string host = utl_identity_host(name);
    EXPECT_EQ(made_->application_uri, "urn:opcua_client:" + host);
    const std::string path = certificate_path();
    EXPECT_EQ(openssl_text(path, {"-ext", "subjectAltName"}),
              "X509v3 Subject Alternative Name: \n    URI:" + made_->application_uri + "\n");
    EXPECT_EQ(openssl_text(path, {"-subject", "-nameopt", "RFC2253"}),
              "subject=CN=opcua_client@" + host + ",O=opcua_client,C=DE\n");
    EXPECT_EQ(made_->thumbprint, openssl_thumbprint(path));
    EXPECT_EQ(made_->thumbprint.size(), 40u);
}

TEST_F(MadeIdentity, StackTakesThePair)
{
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    EXPECT_EQ(UA_ClientConfig_setDefaultEncryption(&config, ua_view(made_->certificate),
                                                   ua_view(made_->key), nullptr, 0, nullptr, 0),
              UA_STATUSCODE_GOOD);
    UA_ClientConfig_clear(&config);
}

// A user-name login on the None endpoint of the project's server on loopback,
// with the identity in the server record as a session takes it.
TEST_F(MadeIdentity, OpensAUserNameSessionOnNone)
{
    demo::server_options options = demo_server_fixture::quiet();
    options.certificate = test_certs::certificates().server.certificate;
    options.key = test_certs::certificates().server.key;
    options.users = {{"operator", "s3cret-Pa55"}};
    demo_server_fixture fixture(options);
    server s;
    s.enabled = true;
    s.section_name = "plc";
    s.url = fixture.url();
    s.timeout = 5000;
    s.identity.type = IDENTITY_CREDENTIALS;
    s.identity.username = "operator";
    s.identity.password = "s3cret-Pa55";
    s.security.mode = SECURITY_NONE;
    s.security.certificate = made_->certificate;
    s.security.key = made_->key;
    s.security.application_URI = made_->application_uri;
    s.security.tcl = {file_bytes(test_certs::certificates().server.certificate)};
    test_log::capture log(8);
    session opened(s);
    const bool connected = opened.open().ok();
    const std::string &text = log.stop();
    ASSERT_TRUE(connected) << text;
    UA_SessionState state;
    UA_Client_getState(opened.stack_client(), nullptr, &state, nullptr);
    EXPECT_EQ(state, UA_SESSIONSTATE_ACTIVATED);
    EXPECT_TRUE(test_log::absent(text, "does not match the"));
    EXPECT_TRUE(holds_no_key(text, made_->key));
}

TEST_F(MadeIdentity, CommandShowsThePresentIdentity)
{
    uci_config uci(main_section("\toption identity_dir '" + dir_ + "'\n"));
    const std::vector<std::vector<std::string>> command_lines = {{"-d", dir_}, {}};
    for (const auto &args : command_lines) {
        SCOPED_TRACE(args.size());
        process_result r = run_command(args, uci.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, shown(dir_, *made_));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(file_bytes(key_path()), made_->key);
}

TEST_F(MadeIdentity, NothingLoggedHoldsTheKey)
{
    EXPECT_TRUE(holds_no_key(made_log_, made_->key));
    test_log::capture log(8);
    ASSERT_TRUE(utl_client_identity(dir_, false).has_value());
    const std::string &text = log.stop();
    EXPECT_NE(text.find("entered"), std::string::npos);  // the trace really ran
    EXPECT_TRUE(holds_no_key(text, made_->key));
    EXPECT_TRUE(holds_no_key(text, made_->certificate));

    uci_config uci(main_section("\toption debug '8'\n"));
    process_result r = run_command({"-d", dir_}, uci.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("entered"), std::string::npos);
    EXPECT_TRUE(holds_no_key(r.out + r.err, made_->key));
}

// A folder with an identity of the test's own: the openssl pairs of the
// test certificates, or broken copies of them.
class IdentityFolder : public testing::Test {
protected:
    std::string dir() const { return dir_.path().string(); }
    std::string at(const char *name) const { return dir_.at(name); }

    void place(const byte_string &certificate, const byte_string &key, mode_t key_mode = 0600)
    {
        put_file(at("certificate.der"), certificate, 0644);
        put_file(at("key.der"), key, key_mode);
    }

    static byte_string client_certificate()
    {
        return file_bytes(test_certs::certificates().client.certificate);
    }
    static byte_string client_key() { return file_bytes(test_certs::certificates().client.key); }

    test_fs::temp_dir dir_;
};

byte_string pkcs1_key(const std::string &pkcs8_path)
{
    test_fs::temp_dir tmp;
    const std::string out = tmp.at("pkcs1.der");
    process_result r = run_process("openssl", {"rsa", "-inform", "DER", "-in", pkcs8_path,
                                               "-traditional", "-outform", "DER", "-out", out});
    return r.exit_code == 0 ? file_bytes(out) : byte_string();
}

TEST_F(IdentityFolder, PresentPairIsReadInEitherKeyForm)
{
    const byte_string keys[] = {client_key(), pkcs1_key(test_certs::certificates().client.key)};
    for (const byte_string &key : keys) {
        ASSERT_FALSE(key.empty());
        place(client_certificate(), key);
        std::optional<client_identity> id = utl_client_identity(dir(), false);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->application_uri, test_certs::client_uri);
        EXPECT_EQ(id->thumbprint,
                  openssl_thumbprint(test_certs::certificates().client.certificate));
        EXPECT_EQ(id->certificate, client_certificate());
        EXPECT_EQ(id->key, key);
    }
}

byte_string first_half(byte_string b)
{
    b.resize(b.size() / 2);
    return b;
}

byte_string text_bytes(const std::string &text)
{
    return byte_string(text.begin(), text.end());
}

byte_string padded_past_limit(byte_string b)
{
    b.resize(1024 * 1024 + 1, 0);
    return b;
}

struct broken_case {
    const char *what;
    byte_string certificate;
    byte_string key;
    mode_t key_mode;
    const char *logged;
};

std::vector<broken_case> broken_cases()
{
    const test_certs::cert_set &certs = test_certs::certificates();
    const byte_string cert = file_bytes(certs.client.certificate);
    const byte_string key = file_bytes(certs.client.key);
    const byte_string pem_key = text_bytes("-----BEGIN PRIVATE KEY-----\n" + base64(key) +
                                           "\n-----END PRIVATE KEY-----\n");
    const test_certs::cert_pair no_uri = test_certs::make_certificate("no_uri", "");
    byte_string flipped_modulus = key;
    flipped_modulus[60] ^= 0x01;
    return {
        {"truncated key", cert, first_half(key), 0600, "the key is no DER RSA private key"},
        {"garbage key", cert, byte_string(1200, 0xa5), 0600, "the key is no DER RSA private key"},
        {"empty key", cert, {}, 0600, "the key is no DER RSA private key"},
        {"PEM key", cert, pem_key, 0600, "the key is no DER RSA private key"},
        {"truncated certificate", first_half(cert), key, 0600, "the certificate is no DER"},
        {"garbage certificate", text_bytes("no certificate\n"), key, 0600,
         "the certificate is no DER"},
        {"certificate without URI", file_bytes(no_uri.certificate), file_bytes(no_uri.key), 0600,
         "the certificate is no DER certificate of an RSA key with a URI alternative name"},
        {"key of another certificate", cert, file_bytes(certs.server.key), 0600,
         "the key is not the certificate's"},
        {"key with a changed modulus", cert, flipped_modulus, 0600,
         "the key is not the certificate's"},
        {"key that others may read", cert, key, 0644, "may be read or written by others"},
        {"key larger than 1 MiB", cert, padded_past_limit(key), 0600, "is larger than 1 MiB"},
    };
}

// Broken files are logged and left as they are, even when a missing
// identity would be made.
TEST_F(IdentityFolder, BrokenIdentityIsRefusedAndKept)
{
    for (const broken_case &c : broken_cases()) {
        SCOPED_TRACE(c.what);
        place(c.certificate, c.key, c.key_mode);
        for (bool make : {false, true}) {
            test_log::capture log(7);
            EXPECT_FALSE(utl_client_identity(dir(), make).has_value());
            const std::string &text = log.stop();
            EXPECT_TRUE(test_log::in_order(text, {c.logged, "not replaced"}));
            EXPECT_TRUE(test_log::absent(text, "making"));
            EXPECT_TRUE(holds_no_key(text, c.key.size() > 500 ? c.key : client_key()));
        }
        EXPECT_EQ(file_bytes(at("certificate.der")), c.certificate);
        EXPECT_EQ(file_bytes(at("key.der")), c.key);
        EXPECT_EQ(names_in(dir()), (std::set<std::string>{"certificate.der", "key.der"}));
    }
    EXPECT_EQ(test_log::level_of([&] { utl_client_identity(dir(), false); }, "not replaced"), 3);
}

// Files that someone else could have put or could change are refused and
// left as they are: a key that is a symbolic link, another user's key, a
// certificate that its group may write.
TEST_F(IdentityFolder, FilesNotOursAloneAreRefusedAndKept)
{
    put_file(at("elsewhere.der"), client_key(), 0600);
    const struct {
        const char *what;
        void (*spoil)(const std::string &dir);
        const char *reason;
    } cases[] = {
        {"key that is a symbolic link",
         [](const std::string &d) {
             ASSERT_EQ(unlink((d + "/key.der").c_str()), 0);
             ASSERT_EQ(symlink((d + "/elsewhere.der").c_str(), (d + "/key.der").c_str()), 0);
         },
         "key.der is a symbolic link"},
        {"key of another user",
         [](const std::string &d) {
             ASSERT_EQ(chown((d + "/key.der").c_str(), geteuid() + 1, getegid()), 0);
         },
         "key.der is owned by another user"},
        {"certificate its group may write",
         [](const std::string &d) { ASSERT_EQ(chmod((d + "/certificate.der").c_str(), 0664), 0); },
         "certificate.der may be written by its group"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(at("key.der"));
        place(client_certificate(), client_key());
        c.spoil(dir());
        for (bool make : {false, true}) {
            bool refused = false;
            std::string reason;
            EXPECT_FALSE(
                utl_client_identity(dir(), make,
                                    std::chrono::steady_clock::now() + std::chrono::seconds(1),
                                    refused, nullptr, &reason)
                    .has_value());
            EXPECT_TRUE(refused);
            EXPECT_NE(reason.find("option identity_dir '" + dir() + "': " + c.reason),
                      std::string::npos)
                << reason;
        }
        EXPECT_EQ(file_bytes(at("certificate.der")), client_certificate());
        EXPECT_EQ(file_bytes(at("key.der")), client_key());
    }
}

// The lock is tried for until the deadline, never waited on past it; a
// lock on the folder itself, which anyone may open, holds nothing up.
TEST_F(IdentityFolder, LockHeldByAnotherIsWaitedForUntilTheDeadline)
{
    // Each call waits at most a few hundred ms; a blocking lock would hang.
    test_time::watchdog limit(std::chrono::seconds(10), "waiting for the identity lock");
    place(client_certificate(), client_key());
    ASSERT_TRUE(utl_client_identity(dir(), false).has_value());
    int folder = open(dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    EXPECT_TRUE(utl_client_identity(dir(), false).has_value());
    close(folder);

    int lock = open(at(".lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    bool refused = false;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(utl_client_identity(dir(), true, start + std::chrono::milliseconds(200), refused,
                                     nullptr, &reason)
                     .has_value());
    const auto waited = std::chrono::steady_clock::now() - start;
    close(lock);
    EXPECT_TRUE(refused);
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(400));
    EXPECT_NE(reason.find("locked by another process"), std::string::npos) << reason;
    EXPECT_EQ(file_bytes(at("key.der")), client_key());
}

TEST_F(IdentityFolder, KeyThatIsNoFileIsRefused)
{
    put_file(at("certificate.der"), client_certificate(), 0644);
    ASSERT_EQ(mkdir(at("key.der").c_str(), 0700), 0);
    test_log::capture log(7);
    EXPECT_FALSE(utl_client_identity(dir(), true).has_value());
    EXPECT_TRUE(test_log::in_order(log.stop(), {"is not a regular file", "not replaced"}));
    EXPECT_EQ(file_bytes(at("certificate.der")), client_certificate());
}

// A certificate without its key, or a key without its certificate (an
// admin's key restored alone), is refused and kept, even when a missing
// identity would be made.
TEST_F(IdentityFolder, HalfAnIdentityIsRefusedAndKept)
{
    const struct {
        const char *present;
        const char *logged;
    } halves[] = {{"certificate.der", "certificate.der without key.der; not replaced"},
                  {"key.der", "key.der without certificate.der; not replaced"}};
    for (const auto &h : halves) {
        SCOPED_TRACE(h.present);
        fs::remove_all(at("certificate.der"));
        fs::remove_all(at("key.der"));
        const byte_string bytes =
            std::string(h.present) == "key.der" ? client_key() : client_certificate();
        put_file(at(h.present), bytes, 0600);
        for (bool make : {false, true}) {
            test_log::capture log(7);
            EXPECT_FALSE(utl_client_identity(dir(), make).has_value());
            const std::string &text = log.stop();
            EXPECT_TRUE(test_log::in_order(text, {h.logged}));
            EXPECT_TRUE(test_log::absent(text, "making"));
            EXPECT_EQ(names_in(dir()), std::set<std::string>{h.present});
            EXPECT_EQ(file_bytes(at(h.present)), bytes);
        }
    }
    EXPECT_EQ(test_log::level_of([&] { utl_client_identity(dir(), true); }, "not replaced"), 3);
}

TEST_F(IdentityFolder, NothingIsMadeUnlessAsked)
{
    EXPECT_FALSE(utl_client_identity(dir(), false).has_value());
    EXPECT_TRUE(names_in(dir()).empty());
    const std::string absent = at("absent");
    EXPECT_FALSE(utl_client_identity(absent, false).has_value());
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_FALSE(utl_client_identity("", true).has_value());
}

// Folders that cannot hold an identity fail before any key is made.
// A missing identity that is not made by the deadline is made on in a
// process of its own, which holds no lock but its own while it makes it:
// the caller is refused at once with the reason, a caller meanwhile is told
// the same at once whatever its deadline (or reads it, once made), and what
// was made is the whole identity.
TEST_F(IdentityFolder, MakingNotDoneByTheDeadlineGoesOnApart)
{
    const std::string being_made = "option identity_dir '" + dir() + "': the client identity is being made";
    bool refused = false;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(utl_client_identity(dir(), true, start, refused, nullptr, &reason).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(refused);
    EXPECT_NE(reason.find(being_made), std::string::npos) << reason;

    const auto asked = std::chrono::steady_clock::now();
    std::optional<client_identity> meanwhile =
        utl_client_identity(dir(), true, asked + std::chrono::seconds(5), refused, nullptr, &reason);
    if (!meanwhile) {
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        EXPECT_NE(reason.find(being_made), std::string::npos) << reason;
    }

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<client_identity> made;
    while (!made && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        made = utl_client_identity(dir(), false,
                                   std::chrono::steady_clock::now() + std::chrono::milliseconds(10),
                                   refused);
    }
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->application_uri.rfind("urn:opcua_client:", 0), 0u);
    EXPECT_EQ(names_in(dir()), (std::set<std::string>{"certificate.der", "key.der"}));
}

TEST_F(IdentityFolder, FolderThatCannotHoldAnIdentityFails)
{
    put_file(at("file"), text_bytes("x"), 0644);
    ASSERT_EQ(mkdir(at("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(at("open").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(at("group").c_str(), 0700), 0);
    ASSERT_EQ(chmod(at("group").c_str(), 0775), 0);
    ASSERT_EQ(mkdir(at("theirs").c_str(), 0755), 0);
    ASSERT_EQ(chown(at("theirs").c_str(), geteuid() + 1, getegid()), 0);
    ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(at("real").c_str(), at("link").c_str()), 0);
    const struct {
        std::string dir;
        const char *logged;
    } cases[] = {
        {at("file") + "/opcua_client", "cannot open the folder"},
        {at("missing/opcua_client"), "cannot make the folder"},
        {at("file"), "cannot open the folder"},
        {at("open"), "may be written by anyone (mode 777): refused"},
        {at("group"), "may be written by its group (mode 775): refused"},
        {at("theirs"), "is owned by another user (mode 755): refused"},
        {at("link"), "is a symbolic link: refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        for (auto *get : {+[](const std::string &d) { return utl_client_identity(d, true); },
                          +[](const std::string &d) { return utl_replace_client_identity(d); }}) {
            test_log::capture log(7);
            EXPECT_FALSE(get(c.dir).has_value());
            const std::string &text = log.stop();
            EXPECT_TRUE(test_log::in_order(text, {c.logged}));
            EXPECT_TRUE(test_log::absent(text, "making"));
        }
    }
    EXPECT_EQ(names_in(dir()),
              (std::set<std::string>{"file", "open", "group", "theirs", "real", "link"}));
    for (const char *refused : {"open", "group", "theirs", "real"})
        EXPECT_TRUE(names_in(at(refused)).empty()) << refused;
    EXPECT_EQ(test_log::level_of([&] { utl_client_identity(at("open"), true); },
                                 "may be written by anyone"),
              3);
}

// What the identity reader gives in a private mount namespace where dir is
// a read-only bind mount of itself: 0 when it gives the identity of that
// thumbprint, else the step that failed.
int identity_on_read_only(const std::string &dir, const std::string &thumbprint)
{
    const pid_t child = fork();
    if (child == 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(10);
        if (uid != 0) {
            // Root of its own user namespace, as itself: the files stay its own.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(11);
        const std::string probe = dir + "/probe";
        if (open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) >= 0 || errno != EROFS)
            _exit(12);
        std::optional<client_identity> id = utl_client_identity(dir, true);
        _exit(!id ? 1 : id->thumbprint != thumbprint ? 2 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// flock needs no write access: the lock is opened for reading, and where
// the read-only file system has no lock file the folder itself is locked.
TEST_F(IdentityFolder, SoundIdentityOnAReadOnlyFileSystemIsUsed)
{
    place(client_certificate(), client_key());
    std::optional<client_identity> id = utl_client_identity(dir(), false);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(std::filesystem::exists(at(".lock")));
    EXPECT_EQ(identity_on_read_only(dir(), id->thumbprint), 0) << "with its lock file";
    ASSERT_TRUE(std::filesystem::remove(at(".lock")));
    EXPECT_EQ(identity_on_read_only(dir(), id->thumbprint), 0) << "without a lock file";
    EXPECT_EQ(names_in(dir()), (std::set<std::string>{"certificate.der", "key.der"}));
}

TEST(IdentityHost, WhatMayStandInANameAndAUrn)
{
    const struct {
        const char *host;
        const char *expected;
    } cases[] = {{"OpenWrt", "OpenWrt"},           {"router-1.lan", "router-1.lan"},
                 {"a,b=c+d", "a-b-c-d"},           {"r\xc3\xa9seau", "r--seau"},
                 {"", "localhost"},                {nullptr, "localhost"}};
    for (const auto &c : cases)
        EXPECT_EQ(utl_identity_host(c.host), c.expected) << (c.host ? c.host : "(null)");
    EXPECT_EQ(utl_identity_application_uri("OpenWrt"), "urn:opcua_client:OpenWrt");
}

TEST(IdentityDir, OptionOfSectionMain)
{
    const struct {
        const char *what;
        std::string package;
        std::string expected;
    } cases[] = {
        {"empty package", "", "/etc/opcua_client"},
        {"no option", main_section("\toption debug '4'\n"), "/etc/opcua_client"},
        {"absolute path", main_section("\toption identity_dir '/srv/identity'\n"), "/srv/identity"},
        {"empty", main_section("\toption identity_dir ''\n"), "/etc/opcua_client"},
        {"relative path", main_section("\toption identity_dir 'identity'\n"), "/etc/opcua_client"},
        {"another section", "config other 'main'\n\toption identity_dir '/srv/x'\n",
         "/srv/x"},
        {"section of another name", "config main 'global'\n\toption identity_dir '/srv/x'\n",
         "/etc/opcua_client"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uci_config uci(c.package);
        test_log::capture log(7);
        EXPECT_EQ(utl_identity_dir(), c.expected);
        EXPECT_EQ(log.stop().find("not an absolute path") != std::string::npos,
                  std::string(c.what) == "relative path");
    }
}

TEST(IdentityCommand, BadCommandLines)
{
    const std::vector<std::vector<std::string>> lines = {
        {"-x"}, {"-d"}, {"-d", ""}, {"-f", "extra"}, {"-d", "/tmp", "-q"}};
    for (const auto &args : lines) {
        SCOPED_TRACE(args[0] + " (" + std::to_string(args.size()) + ")");
        process_result r = run_command(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: opcua-client-identity"), std::string::npos) << r.err;
    }
    process_result help = run_command({"-h"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: opcua-client-identity [-d DIR] [-f] [-h]"), std::string::npos);
}

// Two first uses at once (as rpcd and the reader may): one makes the
// identity, the other waits and reads the same; -f then puts a new one in
// its place.
TEST(IdentityCommand, TwoFirstUsesMakeOneIdentityThatForceReplaces)
{
    test_fs::temp_dir root;
    const std::string dir = root.at("opcua_client");
    uci_config uci(main_section("\toption debug '4'\n"));
    auto first_use = [&] { return run_command({"-d", dir}, uci.path()); };
    auto first = std::async(std::launch::async, first_use);
    auto second = std::async(std::launch::async, first_use);
    const process_result a = first.get(), b = second.get();
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(test_log::count(a.err + b.err, "made a client identity"), 1u) << a.err << b.err;
    std::optional<client_identity> id = utl_client_identity(dir, false);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(a.out, shown(dir, *id));

    process_result forced = run_command({"-d", dir, "-f"}, uci.path());
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    std::optional<client_identity> replaced = utl_client_identity(dir, false);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(forced.out, shown(dir, *replaced));
    EXPECT_NE(replaced->thumbprint, id->thumbprint);
    EXPECT_NE(replaced->key, id->key);
    EXPECT_EQ(replaced->application_uri, id->application_uri);
    EXPECT_EQ(mode_of(dir + "/key.der"), 0600u);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"certificate.der", "key.der"}));
    EXPECT_TRUE(holds_no_key(a.out + a.err + b.out + b.err, id->key));
    EXPECT_TRUE(holds_no_key(forced.out + forced.err, replaced->key));
}

// A folder that takes no bytes (the disk is full, here a file size limit of
// zero) fails after the key was made, and leaves no file behind.
TEST(IdentityCommand, FolderThatTakesNoBytesKeepsNoPartialFiles)
{
    test_fs::temp_dir root;
    const std::string dir = root.at("opcua_client");
    process_result r = run_process(
        "sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" -d \"$1\"", command, dir});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot write '" + dir + "/.key.der.new' (File too large)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("opcua-client-identity: no client identity in '" + dir + "'"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(names_in(dir).empty());
}

}  // namespace
