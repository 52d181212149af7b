// The files of the client identity in their folder: a lock file in it
// between processes, bounded reads of files that only the user we run as
// can change, and new files that appear whole or not at all.
#pragma once

#include "base/bytes.h"
#include "base/outcome.h"

#include <chrono>
#include <cstddef>
#include <string>

#include <sys/types.h>

inline constexpr const char *IDENTITY_CERTIFICATE_FILE = "certificate.der";
inline constexpr const char *IDENTITY_KEY_FILE = "key.der";
// Mode 0600: a lock that another user could open, they could hold.
inline constexpr const char *IDENTITY_LOCK_FILE = ".lock";
inline constexpr size_t IDENTITY_FILE_LIMIT = 1024 * 1024;
// Held (flock, exclusive) by whoever makes a new identity, for as long as it
// makes it; mode 0600 like the lock file.
inline constexpr const char *IDENTITY_MAKING_FILE = ".making";

enum class making_claim {
    claimed,  // ours until we let it go
    busy,     // another process is making an identity
    refused,  // the making's lock file is not to be used
};

enum file_state { FILE_ABSENT, FILE_READ, FILE_BAD };

struct file_read {
    file_state state = FILE_BAD;
    byte_string bytes;
};

using identity_deadline = std::chrono::steady_clock::time_point;

// An open identity folder. The flock of its lock file is held until the
// object goes: shared while reading, exclusive while making. The folder, the
// lock file and the identity's files are the running user's alone to
// change, and none of them is reached through a symbolic link: whoever else
// could change them could swap the key or hold the lock.
class identity_folder {
public:
    identity_folder() = default;
    ~identity_folder();
    identity_folder(const identity_folder &) = delete;
    identity_folder &operator=(const identity_folder &) = delete;

    // Opens dir; with make, makes it first (mode 0755) when it is missing.
    // A folder of another user, or that its group or others may write to,
    // is refused. Reasons name the folder as its option of section main,
    // and what it holds ("the client identity") where it is locked.
    bool open(const std::string &dir, bool make, const char *option = "identity_dir",
              const char *holds = "the client identity");
    // Tries for the lock, exclusive or shared, until the deadline; never
    // blocks. Taking the other kind may let another process in between, so
    // look at the files again after it.
    bool lock(bool exclusive, identity_deadline deadline);
    // The file name in the folder, at most IDENTITY_FILE_LIMIT bytes of a
    // regular file of the running user that its group and others may not
    // write; with owner_only, one that they may not read either.
    file_read read(const char *name, bool owner_only) const;
    // Puts bytes in place of the file name (mode exactly as given) through a
    // temporary file that is written whole, flushed and renamed: the old
    // file stays until the new one is complete, and a failure leaves neither
    // part of the new one nor any other file changed. Needs the exclusive
    // lock. False after logging; *why then says why in a few words.
    bool replace(const char *name, const byte_string &bytes, mode_t mode,
                 std::string *why = nullptr) const;

    // After a failed open: the folder is there but not to be used (another
    // user's, open to others, a symbolic link), as against missing.
    bool refused() const { return refused_; }
    int fd() const { return fd_; }
    int making_fd() const { return making_fd_; }
    // Lets the lock go, also for a child that shares it; the next lock()
    // opens the lock file anew.
    void unlock();
    // Closes this process's hold of the lock without letting it go (for a
    // child that shares it and locks anew).
    void hand_lock_over();
    // Takes the making's own lock (IDENTITY_MAKING_FILE) without waiting;
    // busy is noted as being made, refused as any refusal.
    making_claim claim_making();
    // Closes this process's hold of the making's lock without letting it
    // go: a child that shares it (identity_apart.h) holds it alone then.
    void hand_making_over();
    const std::string &path() const { return path_; }
    // The option of section main that names the folder.
    const char *option() const { return option_; }
    // Why the folder, its lock or a file of it was refused first, for the
    // reply's reason; empty while nothing was.
    const std::string &refusal() const { return refusals_.text(); }
    void note_refusal(const std::string &reason) const { refusals_.note(reason); }
    // Notes that the identity is being made and not ready within the deadline.
    void note_being_made() const;

private:
    int fd_ = -1;
    int lock_fd_ = -1;
    int making_fd_ = -1;
    bool refused_ = false;
    std::string path_;
    const char *option_ = "identity_dir";
    const char *holds_ = "the client identity";
    mutable first_cause refusals_;
};

// The new files of an identity in an exclusively locked folder, written to
// temporary files and renamed into place: the key first, so that a
// certificate never stands beside a key of another one. What is not renamed
// is removed when the writer goes.
class identity_writer {
public:
    explicit identity_writer(const identity_folder &folder) : folder_(folder) {}
    ~identity_writer();
    identity_writer(const identity_writer &) = delete;
    identity_writer &operator=(const identity_writer &) = delete;

    // Makes the temporary files (the key's with mode 0600 from the start):
    // whether the folder takes files is known before a key is made.
    bool prepare();
    // Writes both and puts them in place of the identity's files.
    bool commit(const byte_string &certificate, const byte_string &key);

private:
    struct pending {
        const char *name;      // the temporary file
        const char *target;    // the identity's file it becomes
        int fd = -1;
        bool exists = false;
    };
    bool create(pending &p, mode_t mode);
    bool fill(pending &p, const byte_string &bytes);
    bool put_in_place(pending &p);
    void discard(pending &p);

    const identity_folder &folder_;
    pending key_{".key.der.new", IDENTITY_KEY_FILE};
    pending certificate_{".certificate.der.new", IDENTITY_CERTIFICATE_FILE};
};
