/*
 * Moves the process into its own user and mount namespaces and covers /run with an empty tmpfs.
 */
#include "namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool write_file(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool become_root_of_own_user_namespace()
{
    // Read before unshare: in a new user namespace without a map, both would return the overflow
    // id.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (uid == 0)
        return true;
    if (unshare(CLONE_NEWUSER) != 0)
        return false;
    // The kernel takes gid_map from an unprivileged process only once setgroups is denied, so this
    // order matters.
    return write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

} // namespace

void enter_private_namespaces()
{
    if (!become_root_of_own_user_namespace() || unshare(CLONE_NEWNS) != 0)
        return;
    // Private propagation first, so that the tmpfs cannot spread to the mount namespace we left.
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0)
        mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
}
