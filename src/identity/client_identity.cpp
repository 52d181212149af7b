#include "identity/client_identity.h"

#include "log/log.h"
#include "log/reason.h"
#include "identity/identity_apart.h"
#include "identity/identity_check.h"
#include "identity/identity_files.h"
#include "identity/identity_make.h"
#include "identity/x509_pair.h"

#include <climits>
#include <unistd.h>

namespace {

// The policies that servers offer today (Basic256Sha256 and newer) want RSA
// keys of 2048 bits at least.
constexpr size_t min_key_bits = 2048;

enum identity_state { IDENTITY_COMPLETE, IDENTITY_MISSING, IDENTITY_BROKEN };

// Why an identity cannot serve: at length for the log, in a few words for
// a reply's reason.
struct identity_fault {
    const char *log;
    const char *reason;
};

const identity_fault file_refused = {"a file of it is refused",
                                     "a file of the client identity is refused"};
const identity_fault bad_certificate = {
    "the certificate is no DER certificate of an RSA key with a URI alternative name",
    "the client identity's certificate is unusable"};
const identity_fault bad_key = {"the key is no DER RSA private key",
                                "the client identity's key is unusable"};
const identity_fault no_pair = {"the key is not the certificate's",
                                "the client identity's key is not its certificate's"};
const identity_fault short_key = {"the key has fewer than 2048 bits",
                                  "the client identity's key has fewer than 2048 bits"};
const identity_fault refused = {"the stack refuses it", "the stack refuses the client identity"};

struct looked_up {
    identity_state state = IDENTITY_BROKEN;
    client_identity identity;
    const char *fault = nullptr;  // why it is broken, for a reason
};

looked_up broken(const identity_folder &folder, const identity_fault &why)
{
    const std::string &dir = folder.path();
    LOGX(3, "client identity in '%s': %s; not replaced (remove it, or run "
            "opcua-client-identity -f)", dir.c_str(), why.log);
    folder.note_refusal(reason_format("option identity_dir '%s': %s (%s, %s); not replaced",
                                      dir.c_str(), why.reason, IDENTITY_CERTIFICATE_FILE,
                                      IDENTITY_KEY_FILE));
    return {IDENTITY_BROKEN, {}, why.reason};
}

// Why the pair cannot serve a session, or null when it can and out holds it.
const identity_fault *fault_of(byte_string certificate, byte_string key, client_identity &out)
{
    const pair_facts facts = utl_check_pair(ua_view(certificate), ua_view(key));
    if (facts.fault == PAIR_NO_CERTIFICATE || !facts.exact || facts.uri.empty())
        return &bad_certificate;
    if (facts.fault == PAIR_NO_KEY || key.empty() || key[0] == '-')
        return &bad_key;
    if (facts.fault == PAIR_NOT_MATCHING)
        return &no_pair;
    if (facts.key_bits < min_key_bits)
        return &short_key;
    std::optional<std::string> thumbprint = utl_identity_thumbprint(certificate, key);
    if (!thumbprint)
        return &refused;
    out.application_uri = facts.uri;
    out.thumbprint = *thumbprint;
    out.certificate = std::move(certificate);
    out.key = std::move(key);
    return nullptr;
}

looked_up look_up(const identity_folder &folder)
{
    file_read certificate = folder.read(IDENTITY_CERTIFICATE_FILE, false);
    file_read key = folder.read(IDENTITY_KEY_FILE, true);
    const std::string &dir = folder.path();
    if (certificate.state == FILE_BAD || key.state == FILE_BAD)
        return broken(folder, file_refused);
    if (certificate.state == FILE_ABSENT && key.state == FILE_ABSENT)
        return {IDENTITY_MISSING, {}};
    // Half an identity may be an admin's key restored without its
    // certificate, or a making that did not end: either way only the admin
    // knows whether it may go.
    if (certificate.state == FILE_ABSENT || key.state == FILE_ABSENT) {
        const bool key_alone = key.state == FILE_READ;
        LOGX(3, "client identity in '%s': %s without %s; not replaced (remove it, or run "
                "opcua-client-identity -f)", dir.c_str(),
             key_alone ? IDENTITY_KEY_FILE : IDENTITY_CERTIFICATE_FILE,
             key_alone ? IDENTITY_CERTIFICATE_FILE : IDENTITY_KEY_FILE);
        folder.note_refusal(
            reason_format("option identity_dir '%s': %s without %s; not replaced", dir.c_str(),
                          key_alone ? IDENTITY_KEY_FILE : IDENTITY_CERTIFICATE_FILE,
                          key_alone ? IDENTITY_CERTIFICATE_FILE : IDENTITY_KEY_FILE));
        return {IDENTITY_BROKEN, {}, "half a client identity"};
    }
    looked_up out{IDENTITY_COMPLETE, {}};
    if (const identity_fault *fault = fault_of(std::move(certificate.bytes), std::move(key.bytes),
                                               out.identity))
        return broken(folder, *fault);
    return out;
}

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    return utl_identity_host(name);
}

// A new identity from the stack, checked as a read one is; nothing after logging.
std::optional<client_identity> new_identity(const std::string &dir)
{
    LOGX(4, "making a client identity in '%s' (an RSA key takes a while)", dir.c_str());
    std::optional<identity_pair> pair = utl_create_identity_pair(host_name());
    if (!pair)
        return std::nullopt;
    client_identity made;
    if (const identity_fault *fault =
            fault_of(std::move(pair->certificate), std::move(pair->key), made)) {
        LOGX(2, "the stack made a client identity that cannot serve: %s", fault->log);
        return std::nullopt;
    }
    return made;
}

bool put_in_place(identity_writer &writer, const std::string &dir, const client_identity &made)
{
    if (!writer.commit(made.certificate, made.key))
        return false;
    LOGX(4, "made a client identity in '%s': %s, thumbprint %s", dir.c_str(),
         made.application_uri.c_str(), made.thumbprint.c_str());
    return true;
}

// Makes the identity in the exclusively locked folder.
std::optional<client_identity> make_in(const identity_folder &folder)
{
    identity_writer writer(folder);
    if (!writer.prepare())
        return std::nullopt;
    std::optional<client_identity> made = new_identity(folder.path());
    if (!made || !put_in_place(writer, folder.path(), *made))
        return std::nullopt;
    return made;
}

// The maker's part: the identity made first, with no lock held, then put in
// place under the folder's exclusive lock, unless another process put one
// there meanwhile (which then stands).
bool make_then_put(identity_folder &folder)
{
    std::optional<client_identity> made = new_identity(folder.path());
    if (!made || !folder.lock(true, std::chrono::steady_clock::now() + IDENTITY_LOCK_WAIT))
        return false;
    const looked_up l = look_up(folder);
    if (l.state != IDENTITY_MISSING)
        return l.state == IDENTITY_COMPLETE;
    identity_writer writer(folder);
    return writer.prepare() && put_in_place(writer, folder.path(), *made);
}

// Whether the exclusively locked folder takes new files, before a making
// is started for it.
bool takes_files(const identity_folder &folder)
{
    identity_writer writer(folder);
    return writer.prepare();
}

// The identity looked up, or nothing with refused and fault set.
std::optional<client_identity> found(looked_up &l, bool &refused, std::string &fault)
{
    refused = l.state == IDENTITY_BROKEN;
    if (l.state == IDENTITY_BROKEN)
        fault = l.fault ? l.fault : file_refused.reason;
    else if (l.state == IDENTITY_MISSING)
        fault = "there is no client identity";
    if (l.state != IDENTITY_COMPLETE)
        return std::nullopt;
    return std::move(l.identity);
}

// What the folder holds, under a shared lock had by the deadline: the
// identity, or nothing with refused and fault set.
std::optional<client_identity> read_locked(identity_folder &folder,
                                           std::chrono::steady_clock::time_point until,
                                           bool &refused, std::string &fault)
{
    if (!folder.lock(false, until)) {
        refused = true;
        fault = "the folder cannot be locked";
        return std::nullopt;
    }
    looked_up l = look_up(folder);
    return found(l, refused, fault);
}

// Makes the identity for the exclusively locked folder in a process of its
// own, waited for until the deadline: what it made, or nothing, refused
// while the making goes on (also when another process is making one). No
// lock is held past the call: the maker takes the folder's lock only to put
// the files in place.
std::optional<client_identity> make_by(identity_folder &folder,
                                       std::chrono::steady_clock::time_point until, bool &refused,
                                       std::string &fault)
{
    if (!takes_files(folder)) {
        fault = "no client identity can be made there";
        return std::nullopt;
    }
    if (const making_claim claim = folder.claim_making(); claim != making_claim::claimed) {
        refused = true;
        fault = claim == making_claim::busy ? "the client identity is still being made"
                                            : file_refused.reason;
        return std::nullopt;
    }
    const apart_making making =
        utl_make_apart(folder, until, [&folder] { return make_then_put(folder); });
    if (making == apart_making::done)
        return read_locked(folder, until, refused, fault);
    if (making == apart_making::going_on) {
        folder.note_being_made();
        refused = true;
        fault = "the client identity is still being made";
    } else {
        fault = "no client identity can be made there";
    }
    return std::nullopt;
}

bool valid_dir(const std::string &dir)
{
    if (dir.empty())
        LOGX(3, "invalid arguments");
    return !dir.empty();
}

// With apart, a missing identity is made in a process of its own that
// the deadline does not wait for (make_by); else here, whatever it takes.
std::optional<client_identity> look_for(identity_folder &folder, const std::string &dir,
                                        bool make_if_missing, bool apart,
                                        std::chrono::steady_clock::time_point until, bool &refused,
                                        std::string &fault)
{
    refused = false;
    if (!valid_dir(dir))
        return std::nullopt;
    if (!folder.open(dir, make_if_missing)) {
        // A folder that is not there is a missing identity; one that is
        // there is refused.
        refused = folder.refused();
        fault = "the folder cannot be opened or made";
        return std::nullopt;
    }
    if (!folder.lock(false, until)) {
        refused = true;
        fault = "the folder cannot be locked";
        return std::nullopt;
    }
    looked_up l = look_up(folder);
    if (l.state == IDENTITY_MISSING && !make_if_missing)
        LOGX(4, "no client identity in '%s'", dir.c_str());
    // Another process may make it meanwhile: look again once the lock is ours.
    if (l.state == IDENTITY_MISSING && make_if_missing) {
        if (!folder.lock(true, until)) {
            refused = true;
            fault = "the folder cannot be locked";
            return std::nullopt;
        }
        l = look_up(folder);
        if (l.state == IDENTITY_MISSING && apart)
            return make_by(folder, until, refused, fault);
        if (l.state == IDENTITY_MISSING) {
            std::optional<client_identity> made = make_in(folder);
            if (!made)
                fault = "no client identity can be made there";
            return made;
        }
    }
    return found(l, refused, fault);
}

}  // namespace

std::optional<client_identity> utl_client_identity(const std::string &dir, bool make_if_missing,
                                                   std::chrono::steady_clock::time_point until,
                                                   bool &refused, std::string *why,
                                                   std::string *reason)
{
    LOG_TRACE();
    std::string ignored;
    identity_folder folder;
    std::optional<client_identity> identity =
        look_for(folder, dir, make_if_missing, true, until, refused, why ? *why : ignored);
    if (reason)
        *reason = folder.refusal();
    return identity;
}

std::optional<client_identity> utl_client_identity(const std::string &dir, bool make_if_missing)
{
    LOG_TRACE();
    bool refused = false;
    std::string fault;
    identity_folder folder;
    return look_for(folder, dir, make_if_missing, false,
                    std::chrono::steady_clock::now() + IDENTITY_LOCK_WAIT, refused, fault);
}

std::optional<client_identity> utl_replace_client_identity(const std::string &dir)
{
    LOG_TRACE();
    identity_folder folder;
    if (!valid_dir(dir) || !folder.open(dir, true) ||
        !folder.lock(true, std::chrono::steady_clock::now() + IDENTITY_LOCK_WAIT))
        return std::nullopt;
    return make_in(folder);
}
