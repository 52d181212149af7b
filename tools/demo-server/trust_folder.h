// A client certificate check that trusts what one folder holds at the
// moment a client comes: each DER file in it is a trusted certificate, so a
// certificate copied in is trusted from the next secure channel on, without
// a restart, as servers with a trust folder do.
#pragma once

#include <string>

#include <open62541/plugin/pki.h>

namespace demo {

// Fills cv (cleared before) to check against the files of folder.
void set_trust_folder(UA_CertificateVerification &cv, const std::string &folder);

}  // namespace demo
