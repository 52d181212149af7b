#include "support/identity_folder.h"

#include "support/temp_dir.h"
#include "unique_fd.h"
#include "identity/client_identity.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace test_identity {

namespace {

// The identity of every test process, made once for the build as the
// router's init script makes it ahead: a call that had to make it would
// spend its timeout on the key (seconds under emulation), and what a test
// then sees would depend on how long that took.
// A literal, not a std::string: suites ask for the folder while their static
// tables are built, maybe before a string here would be.
constexpr const char *made_ahead = BUILD_DIR "/tests/identity-made-ahead";

void make_ahead_once()
{
    // The library's own lock gives up after a while; this one waits for the
    // process that makes it, however slow.
    const std::string lock_path = std::string(made_ahead) + ".lock";
    unique_fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock || flock(lock.get(), LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + lock_path);
    bool made = utl_client_identity(made_ahead, true).has_value();
    if (!made) {
        // What an interrupted run left (half an identity is never replaced).
        std::error_code ignored;
        std::filesystem::remove_all(made_ahead, ignored);
        made = utl_client_identity(made_ahead, true).has_value();
    }
    if (!made)
        throw std::runtime_error(std::string("no client identity can be made in ") + made_ahead);
}

void copy_identity(const std::string &to)
{
    namespace fs = std::filesystem;
    if (mkdir(to.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + to);
    for (const char *name : {"certificate.der", "key.der"})
        fs::copy_file(std::string(made_ahead) + "/" + name, to + "/" + name);
    fs::permissions(to + "/certificate.der", fs::perms(0644));
    fs::permissions(to + "/key.der", fs::perms(0600));
}

}  // namespace

const std::string &folder()
{
    static test_fs::temp_dir dir;
    static const std::string path = [] {
        const std::string at = dir.at("identity");
        make_ahead_once();
        copy_identity(at);
        return at;
    }();
    return path;
}

std::string main_section(int debug)
{
    return main_section(debug, folder());
}

std::string main_section(int debug, const std::string &identity_dir)
{
    return "config main 'main'\n\toption debug '" + std::to_string(debug) +
           "'\n\toption identity_dir '" + identity_dir + "'\n";
}

}  // namespace test_identity
