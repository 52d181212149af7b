/*
 * Opens a folder once and keeps its descriptor; locking, reading and replacing then go through
 * that descriptor with openat and renameat, so they stay in the folder that was checked even if
 * its path is renamed. Opened files are judged by fstat on the descriptor, not by name, so what
 * was checked is what is used. Writing needs the exclusive lock first, because the temporary files
 * have fixed names. identity_writer expects prepare() before commit(), and its destructor removes
 * what commit() did not rename. Refusals are logged and noted in the folder object for the
 * caller's reply.
 */
#include "identity/identity_files.h"

#include "log/log.h"
#include "log/reason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t folder_mode = 0755;
constexpr mode_t certificate_mode = 0644;
constexpr mode_t key_mode = 0600;
constexpr mode_t lock_mode = 0600;
// Between two tries for a lock that another process holds.
constexpr auto lock_retry = std::chrono::milliseconds(5);

int open_folder(const std::string &dir)
{
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why a file or folder is not the running user's alone to change, or null.
const char *not_ours(const struct stat &st)
{
    if (st.st_uid != geteuid())
        return "is owned by another user";
    // Asked before the group bit, so mode 0777 is reported as writable by anyone and 0775 as
    // writable by the group; 0755 passes.
    if (st.st_mode & S_IWOTH)
        return "may be written by anyone";
    if (st.st_mode & S_IWGRP)
        return "may be written by its group";
    return nullptr;
}

// The reply's reason for a file of the folder that is refused.
std::string refused_reason(const identity_folder &folder, const std::string &dir, const char *name,
                           const char *why)
{
    // A null name stands for the folder itself.
    return reason_format("option %s '%s': %s %s", folder.option(), dir.c_str(),
                         name ? name : "the folder", why);
}

int make_folder(const std::string &dir)
{
    // EEXIST is no failure: another process may have made the folder since our open failed.
    // Whoever made it, the caller still checks its owner and mode.
    if (mkdir(dir.c_str(), folder_mode) == 0)
        LOGX(4, "made the folder '%s'", dir.c_str());
    else if (errno != EEXIST) {
        LOGX(3, "cannot make the folder '%s' (%s)", dir.c_str(), std::strerror(errno));
        return -1;
    }
    int fd = open_folder(dir);
    if (fd < 0)
        LOGX(3, "cannot open the folder '%s' (%s)", dir.c_str(), std::strerror(errno));
    return fd;
}

// The folder, made when it is missing and make says so; symlinked is set
// when dir is a symbolic link.
int open_or_make_folder(const std::string &dir, bool make, bool &symlinked,
                        const identity_folder &folder)
{
    int fd = open_folder(dir);
    // Kept at once, because the lstat below and the logging may overwrite errno.
    const int error = errno;
    // With O_DIRECTORY a symbolic link fails as "not a directory".
    struct stat st;
    // ENOTDIR alone does not tell a link from a plain file, so lstat decides: a plain file in the
    // folder's place ends as "cannot open" with symlinked false.
    symlinked = fd < 0 && (error == ELOOP || (error == ENOTDIR && lstat(dir.c_str(), &st) == 0 &&
                                              S_ISLNK(st.st_mode)));
    if (fd < 0 && error == ENOENT && make)
        return make_folder(dir);
    if (fd < 0 && error == ENOENT)
        LOGX(4, "no folder '%s'", dir.c_str());
    else if (symlinked) {
        LOGX(3, "the folder '%s' is a symbolic link: refused", dir.c_str());
        folder.note_refusal(refused_reason(folder, dir, nullptr, "is a symbolic link"));
    } else if (fd < 0)
        LOGX(3, "cannot open the folder '%s' (%s)", dir.c_str(), std::strerror(error));
    return fd;
}

bool open_to_others(int fd, const std::string &dir, const identity_folder &folder)
{
    struct stat st;
    // A folder whose owner and mode cannot be learnt counts as open to others, so open() fails
    // instead of using it unchecked.
    if (fstat(fd, &st) != 0) {
        LOGX(3, "cannot look at the folder '%s' (%s)", dir.c_str(), std::strerror(errno));
        return true;
    }
    if (const char *why = not_ours(st)) {
        LOGX(3, "the folder '%s' %s (mode %03o): refused", dir.c_str(), why,
             static_cast<unsigned>(st.st_mode & 07777));
        folder.note_refusal(refused_reason(folder, dir, nullptr, why));
        return true;
    }
    return false;
}

// A regular file of ours (of the owner alone, with owner_only); its size in size.
bool regular_file(int fd, const std::string &dir, const char *name, bool owner_only, size_t &size,
                  const identity_folder &folder)
{
    const std::string path = dir + "/" + name;
    struct stat st;
    // When fstat fails, st holds nothing usable, so the mode is looked at only after it succeeded.
    // A folder, device or FIFO under this name ends here before anything is read from it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LOGX(3, "'%s' is not a regular file", path.c_str());
        folder.note_refusal(refused_reason(folder, dir, name, "is not a regular file"));
        return false;
    }
    if (const char *why = not_ours(st)) {
        LOGX(3, "'%s' %s (mode %03o, owner %u)", path.c_str(), why,
             static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid));
        folder.note_refusal(refused_reason(folder, dir, name, why));
        return false;
    }
    // Stricter than not_ours(), which looks at write bits alone: mode 0640 passes there but has
    // the group's read bit (0640 & 0077 = 0040) and is refused here, while 0600 passes both.
    if (owner_only && (st.st_mode & (S_IRWXG | S_IRWXO))) {
        LOGX(3, "'%s' may be read or written by others than its owner (mode %03o)",
             path.c_str(), static_cast<unsigned>(st.st_mode & 07777));
        folder.note_refusal(refused_reason(folder, dir, name, "may be read by others than its owner"));
        return false;
    }
    // Only a hint for the reader, since the file may still change its length after this.
    size = static_cast<size_t>(st.st_size);
    return true;
}

// Reads until the end or one byte past the limit, whatever the size said,
// so that a file that grows meanwhile is still caught. Room for the expected
// size comes first: no copies of a key are left behind in freed memory.
bool read_bounded(int fd, const std::string &path, size_t expected, byte_string &bytes)
{
    bool failed = false;
    // A file already too large by its size is not read at all; the message below is chosen by the
    // same comparison.
    if (expected <= IDENTITY_FILE_LIMIT) {
        bytes.reserve(expected + 1);
        UA_Byte chunk[4096];
        // At exactly the limit one more read is made to see whether the end is there: after
        // 1048576 bytes a read of 0 accepts the file, and a single further byte makes 1048577,
        // which ends the loop and is refused.
        while (bytes.size() <= IDENTITY_FILE_LIMIT) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // Tells a read error from the end of the file, as both leave the loop with what was
            // read so far.
            failed = n < 0;
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        // The chunk may have held part of a private key. A plain memset of a buffer that is not
        // used again could be optimised away.
        explicit_bzero(chunk, sizeof chunk);
    }
    if (failed)
        LOGX(3, "cannot read '%s' (%s)", path.c_str(), std::strerror(errno));
    else if (expected > IDENTITY_FILE_LIMIT || bytes.size() > IDENTITY_FILE_LIMIT)
        LOGX(3, "'%s' is larger than 1 MiB", path.c_str());
    else
        return true;
    return false;
}

bool write_all(int fd, const byte_string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take less than it was given: of 5000 bytes the first call may take 4096, and
        // the next one starts at 4096 with the 904 that are left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, yet the callers log errno as the cause, so it gets a
        // value here.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

identity_folder::~identity_folder()
{
    // The locks are dropped by closing alone, without LOCK_UN: a child that shares a descriptor
    // keeps the lock until its own copy is closed too.
    hand_making_over();
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool identity_folder::open(const std::string &dir, bool make, const char *option,
                           const char *holds)
{
    LOG_TRACE();
    path_ = dir;
    // Stored before the folder is opened, since a refusal during opening already reads option()
    // from this object. Only the pointers are kept, so both texts must outlive the object; string
    // literals do.
    option_ = option;
    holds_ = holds;
    bool symlinked = false;
    fd_ = open_or_make_folder(dir, make, symlinked, *this);
    // A missing folder leaves refused_ false and a symbolic link sets it. A folder refused for its
    // owner or mode keeps its descriptor open until the destructor, so fd() alone does not say
    // that the folder may be used.
    refused_ = fd_ < 0 ? symlinked : open_to_others(fd_, dir, *this);
    return fd_ >= 0 && !refused_;
}

namespace {

// A lock file of the folder (name), made when missing; -1 after logging when
// it cannot be had or is not ours alone. flock needs no write access, so it
// is opened for reading: a sound identity on a read-only file system is
// used. There, where nobody can make or change an identity, a missing
// identity lock file is no fault: the folder itself is locked.
int open_lock_file(int folder, const char *name, const std::string &dir,
                   const identity_folder &owner)
{
    // O_NONBLOCK keeps the open from waiting if a FIFO stands under this name; the check for a
    // regular file then refuses it.
    int fd = openat(folder, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                    lock_mode);
    if (fd < 0 && errno == EROFS && std::strcmp(name, IDENTITY_LOCK_FILE) == 0) {
        LOGX(4, "no lock file in '%s' on a read-only file system: the folder is locked",
             dir.c_str());
        // Opened relative to the folder's descriptor, so it is the very folder that was checked.
        // It skips the tests below, which would refuse a directory. If this fails too, errno is
        // now that of this second open.
        fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    if (fd < 0) {
        LOGX(3, "cannot open the lock file '%s/%s' (%s)", dir.c_str(), name, std::strerror(errno));
        owner.note_refusal(refused_reason(owner, dir, name,
                                          errno == ELOOP ? "is a symbolic link" : "cannot be opened"));
        return -1;
    }
    struct stat st;
    // The order matters: st is valid only once fstat has succeeded. Read permission is refused
    // here as well, because it is enough to open the file and hold the flock: 0644 fails, 0600
    // passes.
    const char *why = fstat(fd, &st) != 0 ? "cannot be looked at"
                      : !S_ISREG(st.st_mode) ? "is not a regular file"
                      : st.st_uid != geteuid() ? "is owned by another user"
                      : (st.st_mode & (S_IRWXG | S_IRWXO)) ? "may be opened by others than its owner"
                                                           : nullptr;
    if (why) {
        LOGX(3, "the lock file '%s/%s' %s: refused", dir.c_str(), name, why);
        owner.note_refusal(refused_reason(owner, dir, name, why));
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool identity_folder::lock(bool exclusive, identity_deadline deadline)
{
    LOG_TRACE();
    // The descriptor of an earlier lock() is used again, so asking for the other kind converts our
    // own hold. A second open of the file would compete with it as another process does.
    if (lock_fd_ < 0 && (lock_fd_ = open_lock_file(fd_, IDENTITY_LOCK_FILE, path_, *this)) < 0)
        return false;
    const int kind = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        // Tried before the clock is looked at, so a deadline that has already passed still gets
        // one attempt.
        if (flock(lock_fd_, kind) == 0)
            return true;
        if (errno != EINTR && errno != EWOULDBLOCK) {
            LOGX(3, "cannot lock '%s/%s' (%s)", path_.c_str(), IDENTITY_LOCK_FILE,
                 std::strerror(errno));
            note_refusal(refused_reason(*this, path_, IDENTITY_LOCK_FILE, "cannot be locked"));
            return false;
        }
        // Gives up when the next try would come after the deadline: with 3 ms left and a pause of
        // 5 ms it stops at once instead of oversleeping.
        if (std::chrono::steady_clock::now() + lock_retry > deadline)
            break;
        std::this_thread::sleep_for(lock_retry);
    }
    LOGX(3, "%s in '%s' is locked by another process: not waited for longer", holds_,
         path_.c_str());
    note_refusal(reason_format("option %s '%s': %s is locked by another process past the timeout",
                               option_, path_.c_str(), holds_));
    return false;
}

making_claim identity_folder::claim_making()
{
    LOG_TRACE();
    if (making_fd_ < 0 && (making_fd_ = open_lock_file(fd_, IDENTITY_MAKING_FILE, path_, *this)) < 0)
        return making_claim::refused;
    // Repeated only after a signal. A lock held elsewhere is answered at once with busy, so
    // waiting is up to the caller.
    while (flock(making_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            note_being_made();
            return making_claim::busy;
        }
        LOGX(3, "cannot lock '%s/%s' (%s)", path_.c_str(), IDENTITY_MAKING_FILE,
             std::strerror(errno));
        note_refusal(refused_reason(*this, path_, IDENTITY_MAKING_FILE, "cannot be locked"));
        return making_claim::refused;
    }
    return making_claim::claimed;
}

void identity_folder::hand_making_over()
{
    if (making_fd_ >= 0)
        ::close(making_fd_);
    // Makes a second call harmless and has the next claim_making() open the file anew.
    making_fd_ = -1;
}

void identity_folder::note_being_made() const
{
    LOGX(3, "%s in '%s' is being made: not ready within the timeout", holds_, path_.c_str());
    note_refusal(reason_format("option %s '%s': %s is being made (an RSA key takes a while) past "
                               "the timeout; a later call uses it, or make it ahead with "
                               "opcua-client-identity",
                               option_, path_.c_str(), holds_));
}

void identity_folder::unlock()
{
    // LOCK_UN acts on the open file that all sharers have in common, so the lock goes even while a
    // child still has its descriptor; closing ours would not do that.
    if (lock_fd_ >= 0)
        flock(lock_fd_, LOCK_UN);  // whoever else shares it
    hand_lock_over();
}

void identity_folder::hand_lock_over()
{
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    lock_fd_ = -1;
}

file_read identity_folder::read(const char *name, bool owner_only) const
{
    LOG_TRACE();
    const std::string path = path_ + "/" + name;
    // Starts as FILE_BAD, so each early return below reports a bad file unless it sets another
    // state.
    file_read out;
    int fd = openat(fd_, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Absence is neither logged nor noted as a refusal: the caller can tell a file that is not
        // there from one that must not be used.
        if (errno == ENOENT) {
            out.state = FILE_ABSENT;
            return out;
        }
        if (errno == ELOOP) {
            LOGX(3, "'%s' is a symbolic link: refused", path.c_str());
            note_refusal(refused_reason(*this, path_, name, "is a symbolic link"));
            return out;
        }
        LOGX(3, "cannot open '%s' (%s)", path.c_str(), std::strerror(errno));
        note_refusal(refused_reason(*this, path_, name, "cannot be opened"));
        return out;
    }
    size_t size = 0;
    // Nothing is read before the checks have passed. When reading fails midway the bytes are
    // cleared, so no caller gets part of a file.
    if (regular_file(fd, path_, name, owner_only, size, *this) &&
        read_bounded(fd, path, size, out.bytes))
        out.state = FILE_READ;
    else
        out.bytes.clear();
    ::close(fd);
    return out;
}

identity_writer::~identity_writer()
{
    // After a full commit() both descriptors are -1 and both exists flags false, so nothing is
    // touched; otherwise the temporary files go.
    discard(key_);
    discard(certificate_);
}

bool identity_writer::create(pending &p, mode_t mode)
{
    // Left by a writer that did not finish; the exclusive lock says it is gone.
    if (unlinkat(folder_.fd(), p.name, 0) == 0)
        LOGX(4, "removed '%s/%s' of an unfinished making", folder_.path().c_str(), p.name);
    // O_EXCL makes sure that the file is new and made here. If a leftover could not be removed
    // above, this fails with EEXIST instead of writing into it.
    p.fd = openat(folder_.fd(), p.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  mode);
    if (p.fd < 0) {
        LOGX(3, "cannot write in the folder '%s' (%s)", folder_.path().c_str(),
             std::strerror(errno));
        return false;
    }
    // Set before the mode is changed, so that discard() removes the file if fchmod fails.
    p.exists = true;
    // The creation mode minus the umask; set it exactly, never wider.
    if (fchmod(p.fd, mode) != 0) {
        LOGX(3, "cannot set the mode of '%s/%s' (%s)", folder_.path().c_str(), p.name,
             std::strerror(errno));
        return false;
    }
    return true;
}

bool identity_writer::prepare()
{
    LOG_TRACE();
    return create(key_, key_mode) && create(certificate_, certificate_mode);
}

bool identity_writer::fill(pending &p, const byte_string &bytes)
{
    // Flushed before any rename: otherwise a power cut could leave the final name on a file whose
    // contents never reached the disk.
    bool ok = write_all(p.fd, bytes) && fsync(p.fd) == 0;
    if (!ok)
        LOGX(3, "cannot write '%s/%s' (%s)", folder_.path().c_str(), p.name,
             std::strerror(errno));
    ::close(p.fd);
    // Keeps discard() from closing the same number again, which might belong to another file by
    // then. exists stays true, so a file that failed is still removed.
    p.fd = -1;
    return ok;
}

bool identity_writer::put_in_place(pending &p)
{
    if (renameat(folder_.fd(), p.name, folder_.fd(), p.target) != 0) {
        LOGX(3, "cannot rename '%s/%s' to '%s' (%s)", folder_.path().c_str(), p.name, p.target,
             std::strerror(errno));
        return false;
    }
    // The temporary name is gone now, and discard() has nothing left to unlink.
    p.exists = false;
    return true;
}

bool identity_writer::commit(const byte_string &certificate, const byte_string &key)
{
    LOG_TRACE();
    // A descriptor below 0 means that prepare() did not succeed or that commit() has already run.
    // Both files are complete on disk before the old identity is touched, so a failure up to here
    // leaves it as it was.
    if (key_.fd < 0 || certificate_.fd < 0 || !fill(key_, key) || !fill(certificate_, certificate))
        return false;
    // Without the old certificate, an end between the two renames leaves a
    // key alone (refused until the admin looks at it, as any half identity),
    // never a certificate beside another key.
    if (unlinkat(folder_.fd(), IDENTITY_CERTIFICATE_FILE, 0) != 0 && errno != ENOENT) {
        LOGX(3, "cannot remove '%s/%s' (%s)", folder_.path().c_str(), IDENTITY_CERTIFICATE_FILE,
             std::strerror(errno));
        return false;
    }
    // If the second rename fails, the new key stays in place without a certificate; the destructor
    // removes only the certificate's temporary file.
    if (!put_in_place(key_) || !put_in_place(certificate_))
        return false;
    // Makes the renames themselves durable. A failure is logged but still counts as success, since
    // both files already stand under their final names.
    if (fsync(folder_.fd()) != 0)
        LOGX(3, "cannot sync the folder '%s' (%s)", folder_.path().c_str(), std::strerror(errno));
    return true;
}

void identity_writer::discard(pending &p)
{
    if (p.fd >= 0)
        ::close(p.fd);
    p.fd = -1;
    if (p.exists)
        unlinkat(folder_.fd(), p.name, 0);
    p.exists = false;
}

bool identity_folder::replace(const char *name, const byte_string &bytes, mode_t mode,
                              std::string *why) const
{
    LOG_TRACE();
    // For "key.der" this gives ".key.der.new", the same name identity_writer uses, which is one
    // more reason why both need the exclusive lock.
    const std::string temporary = std::string(".") + name + ".new";
    // Left by a writer that did not finish; the exclusive lock says it is gone.
    unlinkat(fd_, temporary.c_str(), 0);
    int fd = openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    mode);
    // The chain stops at the first step that fails, so errno belongs to that step; it is copied
    // before close can change it.
    bool ok = fd >= 0 && fchmod(fd, mode) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    int cause = ok ? 0 : errno;
    // The file is closed whether or not writing went well, but an error of close counts only when
    // nothing failed before, so the first cause is the one reported.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok && renameat(fd_, temporary.c_str(), fd_, name) != 0) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        LOGX(3, "cannot write '%s/%s' (%s)", path_.c_str(), name, std::strerror(cause));
        // An open descriptor shows that this call made the temporary file; if the open itself
        // failed, there is nothing of ours to remove.
        if (fd >= 0)
            unlinkat(fd_, temporary.c_str(), 0);
        if (why)
            *why = std::strerror(cause);
        return false;
    }
    // The new file is already in place, so a failed sync does not turn the result into false.
    if (fsync(fd_) != 0)
        LOGX(3, "cannot sync the folder '%s' (%s)", path_.c_str(), std::strerror(errno));
    return true;
}
