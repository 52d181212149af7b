// The security block of a server: mode, application URI, and the contents
// of the certificate, key and trust-list files.
#include "cfg/server_security_loader.h"

#include "cfg/section_text.h"
#include "log/log.h"
#include "log/reason.h"
#include "base/files.h"

#include <new>

#include <sys/stat.h>

namespace {

// The trust list's texts, released on every path.
struct string_list_holder {
    zonf_string_list list{};
    string_list_holder() = default;
    string_list_holder(const string_list_holder &) = delete;
    string_list_holder &operator=(const string_list_holder &) = delete;
    ~string_list_holder() { list = zonf_string_list_free(list); }
};

// The whole file into out; false when it could not be read.
bool read_file(const char *path, byte_string &out)
{
    if (!path)
        return false;
    size_t size = 0;
    cfg_text buf(reinterpret_cast<char *>(utl_load_file(path, &size)));
    if (!buf && size != 0)
        return false;
    if (buf)
        out.assign(buf.get(), buf.get() + size);
    return true;
}

struct file_option {
    const char *key;
    const char *unreadable;  // when the named file cannot be read
};
const file_option certificate_option = {"certificate", "server certificate reading failed"};
const file_option key_option = {"key", "server key reading failed"};

// Reads the file that the option names into out and tells whether the
// option is there. An empty path reads nothing and leaves out empty.
bool load_file_option(zonf_context *ctx, zonf_section *section, const file_option &option,
                      byte_string &out, bool &present, first_cause &causes)
{
    cfg_text path = cfg_get_text(ctx, section, option.key);
    present = static_cast<bool>(path);
    if (path && *path && !read_file(path.get(), out)) {
        LOGX(3, "%s", option.unreadable);
        causes.note(reason_format("option %s: file cannot be used (%s)", option.key,
                                  utl_last_file_failure()));
        return false;
    }
    return true;
}

// A trust list holds the certificates (and revocation lists) of a few
// dozen servers and CAs, a few KiB each; a request may name any file any
// number of times, so both its entries and their bytes are bounded, before
// any is read.
constexpr size_t max_tcl_entries = 64;
constexpr size_t max_tcl_bytes = 2 * 1024 * 1024;

void note_too_many_bytes(size_t entries, first_cause &causes)
{
    LOGX(3, "TCL files larger than %zu bytes together", max_tcl_bytes);
    causes.note(reason_format(
        "option tcl: the files of entries 1 to %zu hold more than %zu MiB, the most a "
        "trust list may hold",
        entries, max_tcl_bytes / (1024 * 1024)));
}

// The entries' sizes as the file system tells them, summed; false (the
// reason noted) when over the bound. An entry that cannot be looked at is
// left to its reading, which says why.
bool trust_list_within_bounds(const zonf_string_list &tcl, first_cause &causes)
{
    if (tcl.count > max_tcl_entries) {
        LOGX(3, "TCL of %zu entries, more than %zu", tcl.count, max_tcl_entries);
        causes.note(
            reason_format("option tcl: %zu entries, more than the %zu a trust list may hold",
                          tcl.count, max_tcl_entries));
        return false;
    }
    size_t total = 0;
    for (size_t i = 0; i < tcl.count; ++i) {
        struct stat st;
        if (tcl.items[i] && stat(tcl.items[i], &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<size_t>(st.st_size) < max_tcl_bytes
                         ? static_cast<size_t>(st.st_size)
                         : max_tcl_bytes + 1;
        if (total > max_tcl_bytes) {
            note_too_many_bytes(i + 1, causes);
            return false;
        }
    }
    return true;
}

bool load_trust_list(zonf_context *ctx, zonf_section *section, server *s, first_cause &causes)
{
    string_list_holder tcl;
    if (zonf_section_get_string_list(ctx, section, "tcl", &tcl.list) != 0)
        return true;
    if (!trust_list_within_bounds(tcl.list, causes))
        return false;
    try {
        s->security.tcl.resize(tcl.list.count);
    } catch (const std::exception &) {
        LOGX(3, "failed to allocate TCL array");
        return false;
    }
    size_t total = 0;
    for (size_t i = 0; i < tcl.list.count; ++i) {
        if (!read_file(tcl.list.items[i], s->security.tcl[i])) {
            LOGX(3, "failed to read TCL certificate[%zu]", i);
            causes.note(reason_format("option tcl, entry %zu: file cannot be used (%s)", i + 1,
                                      utl_last_file_failure()));
            return false;
        }
        // A file that grew since it was looked at.
        total += s->security.tcl[i].size();
        if (total > max_tcl_bytes) {
            note_too_many_bytes(i + 1, causes);
            return false;
        }
    }
    return true;
}

// Whether the option names a file: a path that is not empty.
bool path_given(zonf_context *ctx, zonf_section *section, const char *key)
{
    cfg_text path = cfg_get_text(ctx, section, key);
    return path && *path;
}

bool load_security(zonf_context *ctx, zonf_section *section, server *s, first_cause &causes)
{
    s->security.mode = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "security_mode", 0, 2, -1));
    if (s->security.mode == -1) {
        LOGX(3, "server security mode outside [0;2]");
        causes.note(
            reason_format("option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)"));
        return false;
    }
    const bool secure = s->security.mode != SECURITY_NONE;
    const bool has_uri = cfg_read_text(ctx, section, "application_uri", s->security.application_URI);
    const bool certificate_given = path_given(ctx, section, "certificate");
    const bool key_given = path_given(ctx, section, "key");
    if (secure && certificate_given != key_given) {
        const char *missing = certificate_given ? "key" : "certificate";
        LOGX(3, "server does not have %s path", missing);
        causes.note(reason_format("option %s is missing (security modes Sign and SignAndEncrypt "
                                  "need it with the other; leave out both for the router's own "
                                  "identity)", missing));
        return false;
    }
    if (secure && !certificate_given) {
        s->security.router_identity = true;
        if (s->security.application_URI && s->security.application_URI->empty())
            s->security.application_URI.reset();
        return load_trust_list(ctx, section, s, causes);
    }
    bool has_certificate = false, has_key = false;
    if (!load_file_option(ctx, section, certificate_option, s->security.certificate,
                          has_certificate, causes) ||
        !load_file_option(ctx, section, key_option, s->security.key, has_key, causes))
        return false;
    if (secure && !has_uri) {
        LOGX(3, "server does not have application URI");
        causes.note(reason_format(
            "option application_uri is missing (security modes Sign and SignAndEncrypt "
            "need it with certificate and key)"));
        return false;
    }
    // Present means the option exists, even as an empty text.
    if (has_uri != has_certificate || has_uri != has_key) {
        LOGX(3, "Invalid configuration - certificate path, key path, applicationURI needs to "
                "either be all configured or none of them configured");
        causes.note(
            reason_format("options certificate, key and application_uri go together: set all three "
                          "or none"));
        return false;
    }
    return load_trust_list(ctx, section, s, causes);
}

}  // namespace

int cfg_load_server_security(zonf_context *ctx, zonf_section *section, server *s,
                             first_cause &causes)
{
    LOG_TRACE();
    if (!ctx || !section || !s) {
        LOGX(2, "invalid arguments");
        return 1;
    }
    try {
        return load_security(ctx, section, s, causes) ? 0 : 1;
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return 1;
    }
}

int cfg_load_server_security(zonf_context *ctx, zonf_section *section, server *s)
{
    first_cause ignored;
    return cfg_load_server_security(ctx, section, s, ignored);
}
