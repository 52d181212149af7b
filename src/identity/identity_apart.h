// Making the client identity in a process of its own: an RSA key is one
// blocking computation of seconds on a router's CPU, longer than a call may
// hold the daemon. The call waits for it until its deadline and then goes
// on without it; the making goes on and puts the files in place whole, or
// not at all, when it is done.
#pragma once

#include "identity/identity_files.h"

#include <functional>

enum class apart_making {
    done,      // the files are in place: read them
    failed,    // nothing was made (the log says why)
    going_on,  // not done by the deadline: the next call finds the files
};

// Runs make (which makes the identity and writes it into folder under the
// folder's lock, which it takes itself; true when it did) in a new process
// that holds the making's lock, which the caller claimed and hands over
// here (identity_folder::claim_making). The caller's own lock on the folder
// is let go: it locks again to read the files. The process keeps of the
// caller's open files only the folder, the making's lock and its way to
// tell the caller, and ends once the making is done; waited for until the
// deadline.
apart_making utl_make_apart(identity_folder &folder, identity_deadline deadline,
                            const std::function<bool()> &make);
