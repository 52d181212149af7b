/*
 * Makes a certificate verifier that reads its trusted certificates from a folder at each check, so
 * files added or removed count without a restart. set_trust_folder fills the struct with the
 * functions here; its context is a string with the folder's path, which verify reads and clear
 * deletes.
 */
#include "trust_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <open62541/plugin/pki_default.h>

namespace demo {
namespace {

namespace fs = std::filesystem;

using bytes = std::vector<UA_Byte>;

std::vector<bytes> folder_certificates(const std::string &folder)
{
    std::vector<bytes> out;
    std::error_code ec;
    // A folder that cannot be opened yields no certificates. The extension is compared exactly, so
    // a.DER is left out, as are empty files.
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".der")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        bytes b{std::istreambuf_iterator<char>(in), {}};
        if (!b.empty())
            out.push_back(std::move(b));
    }
    return out;
}

// The stack's own trust-list check, made afresh from the folder for each call.
UA_StatusCode verify(const UA_CertificateVerification *cv, const UA_ByteString *certificate)
{
    const auto &folder = *static_cast<const std::string *>(cv->context);
    std::vector<bytes> files = folder_certificates(folder);
    std::vector<UA_ByteString> list;
    for (bytes &b : files)
        list.push_back({b.size(), b.data()});
    UA_CertificateVerification now{};
    now.logging = cv->logging;
    UA_StatusCode rc = UA_CertificateVerification_Trustlist(&now, list.data(), list.size(),
                                                            nullptr, 0, nullptr, 0);
    if (rc == UA_STATUSCODE_GOOD)
        rc = now.verifyCertificate(&now, certificate);
    // Runs after a failed set-up too, where clear may still be null.
    if (now.clear)
        now.clear(&now);
    return rc;
}

// The URI check needs only the certificate, so the verifier is made with empty lists and the
// folder is not read.
UA_StatusCode verify_uri(const UA_CertificateVerification *cv, const UA_ByteString *certificate,
                         const UA_String *uri)
{
    UA_CertificateVerification any{};
    any.logging = cv->logging;
    UA_StatusCode rc = UA_CertificateVerification_Trustlist(&any, nullptr, 0, nullptr, 0, nullptr, 0);
    if (rc == UA_STATUSCODE_GOOD)
        rc = any.verifyApplicationURI(&any, certificate, uri);
    if (any.clear)
        any.clear(&any);
    return rc;
}

void clear(UA_CertificateVerification *cv)
{
    delete static_cast<std::string *>(cv->context);
    cv->context = nullptr;
}

}  // namespace

void set_trust_folder(UA_CertificateVerification &cv, const std::string &folder)
{
    // Built only to borrow the stack's getExpirationDate and getSubjectName; a failure here throws
    // before cv is touched.
    UA_CertificateVerification model{};
    model.logging = cv.logging;
    if (UA_CertificateVerification_Trustlist(&model, nullptr, 0, nullptr, 0, nullptr, 0) !=
        UA_STATUSCODE_GOOD)
        throw std::runtime_error("setting the trust folder");
    const UA_Logger *logging = cv.logging;
    // Drops the old contents without freeing them: the caller clears cv first. The logger is saved
    // above because this wipes it.
    cv = {};
    cv.logging = logging;
    cv.context = new std::string(folder);
    cv.verifyCertificate = verify;
    cv.verifyApplicationURI = verify_uri;
    cv.getExpirationDate = model.getExpirationDate;
    cv.getSubjectName = model.getSubjectName;
    cv.clear = clear;
    model.clear(&model);
}

}  // namespace demo
