// The stored package looked at before libuci reads it: a file that would
// hold libuci's line reader for ever (NUL bytes in a line) or is larger than
// any real package is left unread, each reader of the package takes the
// defaults and logs which file and why. The damaged files are real cases:
// libuci does not return on them.
#include "cfg/log_level.h"
#include "cfg/master_loader.h"
#include "base/stored_package.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "identity/client_identity.h"

#include <cxx/uci.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace std::string_literals;

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The damaged files: the one found by fuzzing libuci, when the checkout sits
// beside the shared fixtures, and a small one cut down from it.
std::vector<std::string> damaged_packages()
{
    std::vector<std::string> packages{file_bytes(SOURCE_DIR "/tests/fixtures/damaged-package-small.uci")};
    const std::string found = file_bytes(SOURCE_DIR "/../shared/fixtures/damaged-package.uci");
    if (!found.empty())
        packages.push_back(found);
    return packages;
}

// UCI_CONFIG_DIR names a folder of the test, holding opcua_client, while the
// object lives.
class uci_folder {
public:
    explicit uci_folder(const std::string &package)
    {
        if (const char *old = std::getenv("UCI_CONFIG_DIR"))
            old_ = old;
        path_ = dir_.write("opcua_client", package);
        setenv("UCI_CONFIG_DIR", dir_.path().c_str(), 1);
    }
    ~uci_folder()
    {
        if (old_)
            setenv("UCI_CONFIG_DIR", old_->c_str(), 1);
        else
            unsetenv("UCI_CONFIG_DIR");
    }
    uci_folder(const uci_folder &) = delete;
    uci_folder &operator=(const uci_folder &) = delete;

    const std::string &package_path() const { return path_; }
    const test_fs::temp_dir &dir() const { return dir_; }

private:
    test_fs::temp_dir dir_;
    std::string path_;
    std::optional<std::string> old_;
};

const std::string sound = "config main 'main'\n\toption debug '5'\n\toption identity_dir '/srv/id'\n";

TEST(StoredPackageText, NulBytesAndSizeAreFaultsOtherTextIsNot)
{
    const std::string at_bound = "#" + std::string(cfg_package_max_bytes - 1, 'x');
    struct {
        const char *what;
        std::string text;
        std::optional<std::string> fault;
    } cases[] = {
        {"empty", "", std::nullopt},
        {"sound", sound, std::nullopt},
        {"bytes of no UTF-8", "config main 'main'\n\toption x '\xff\xfe'\n", std::nullopt},
        {"NUL first", "\0config main"s, "holds a NUL byte at byte 0"},
        {"NUL inside a value", "config main 'main'\n\toption debug '7\0'\n"s,
         "holds a NUL byte at byte 35"},
        {"NUL last", sound + '\0', "holds a NUL byte at byte " + std::to_string(sound.size())},
        {"exactly the bound", at_bound, std::nullopt},
        {"one byte over the bound", at_bound + "x", "is larger than 1 MiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cfg_package_text_fault(c.text), c.fault);
    }
}

TEST(StoredPackageFile, NamesTheFileOfTheContextsFolderAndWhy)
{
    test_fs::temp_dir dir;
    const std::string damaged = dir.write("damaged", "config main\n\0\n"s);
    const std::string large = dir.write("large", std::string(cfg_package_max_bytes + 1, '#'));
    dir.write("sound", sound);
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    uci_context *ctx = uci_alloc_context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(uci_set_confdir(ctx, dir.path().c_str()), 0);
    struct {
        const char *package;
        std::optional<std::string> fault;
    } cases[] = {
        {"sound", std::nullopt},
        {"missing", std::nullopt},
        {"damaged", "the stored package " + damaged + " holds a NUL byte at byte 12"},
        {"large", "the stored package " + large + " is larger than 1 MiB"},
        // libuci would wait for a writer for ever.
        {"fifo", "the stored package " + dir.at("fifo") + " is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(cfg_package_fault(ctx, c.package), c.fault);
    }
    uci_free_context(ctx);
}

// libuci reads the changes saved for a package too: they are looked at alike.
TEST(StoredPackageFile, SavedChangesAreLookedAtToo)
{
    test_fs::temp_dir conf, saved;
    conf.write("opcua_client", sound);
    const std::string changes = saved.write("opcua_client", "opcua_client.main.debug='7\0'\n"s);
    uci_context *ctx = uci_alloc_context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(uci_set_confdir(ctx, conf.path().c_str()), 0);
    ASSERT_EQ(uci_set_savedir(ctx, saved.path().c_str()), 0);
    EXPECT_EQ(cfg_package_fault(ctx, "opcua_client"),
              "the stored package " + changes + " holds a NUL byte at byte 26");
    uci_free_context(ctx);
}

// Every reader of the package in the plug-in and the tools: each answers
// (libuci would never return), takes the defaults and, where it logs, says
// which file was left unread.
TEST(StoredPackageReaders, ADamagedPackageGivesTheDefaultsAndALogLine)
{
    for (const std::string &package : damaged_packages()) {
        SCOPED_TRACE(package.size());
        uci_folder uci(package);
        const std::string line =
            "the stored package " + uci.package_path() + " holds a NUL byte at byte ";

        int level = 0;
        std::optional<std::string> unread;
        EXPECT_TRUE(cfg_read_log_level(level, &unread));
        EXPECT_EQ(level, 1);
        ASSERT_TRUE(unread);
        EXPECT_EQ(unread->rfind(line, 0), 0u) << *unread;

        test_log::capture log(1);
        EXPECT_EQ(utl_identity_dir(), IDENTITY_DIR_DEFAULT);
        EXPECT_EQ(cfg_load_master_uci(), nullptr);
        const std::string text = log.stop();
        EXPECT_EQ(test_log::count(text, line), 2u) << text;
        EXPECT_EQ(test_log::count(text, "left unread, the defaults apply"), 2u) << text;
    }
}

TEST(StoredPackageReaders, ASoundPackageIsStillRead)
{
    uci_folder uci(sound);
    int level = 0;
    std::optional<std::string> unread;
    EXPECT_TRUE(cfg_read_log_level(level, &unread));
    EXPECT_EQ(level, 5);
    EXPECT_FALSE(unread);
    EXPECT_EQ(utl_identity_dir(), "/srv/id");
    master *m = cfg_load_master_uci();
    EXPECT_NE(m, nullptr);
    cfg_free_master(m);
}

}  // namespace
