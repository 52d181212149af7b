// What a demo server started with --session-record saw: one line "MODE
// POLICY_URI" for each session it activated, as the server's side of the
// channel had them, so that a test checks what the client really got.
#pragma once

#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace test_record {

inline constexpr const char *basic256sha256 =
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
inline constexpr const char *policy_none = "http://opcfoundation.org/UA/SecurityPolicy#None";

// The line of a session with option security_mode `mode` over `policy`.
std::string session_line(int mode, const std::string &policy);

class session_record {
public:
    // The demo server's options that make it write here.
    std::vector<std::string> options() const { return {"--session-record", path()}; }
    std::string path() const { return dir_.at("sessions"); }
    // The lines written so far; none when no session was activated.
    std::vector<std::string> sessions() const;
    // Forgets what was written, for the next call of a test.
    void clear() const;

private:
    test_fs::temp_dir dir_;
};

}  // namespace test_record
