/*
 * Turns certificate text, PEM or bare base64, into the bytes that utl_is_certificate gives back.
 * The length of the text is tested before anything is copied or decoded. Text with the PEM marker
 * goes on unchanged, other text through the strict check and the stack's decoder. Refusals are
 * logged and returned as an outcome.
 */
#include "trust/certificate_text.h"

#include "log/log.h"
#include "identity/x509_pair.h"
#include "trust/trust_folder.h"

#include <open62541/types.h>

namespace {

constexpr std::string_view pem_start = "-----BEGIN";
// Base64 of the largest certificate, with room for a PEM file's lines.
constexpr size_t max_text_bytes = TRUST_MAX_CERTIFICATE_BYTES / 3 * 4 + 4096;

bool base64_digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
}

// Whole quads of the base64 alphabet, '=' only as the last one or two
// characters: the stack's decoder passes other bytes over silently.
bool strict_base64(std::string_view text)
{
    // Zero is a multiple of four, so empty text needs its own test.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    size_t end = text.size();
    // At most two are cut: "QQ==" leaves "QQ" to check, while "Q===" leaves "Q=", whose '=' then
    // fails the alphabet test.
    for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == '='; ++pad)
        --end;
    for (size_t i = 0; i < end; ++i)
        if (!base64_digit(text[i]))
            return false;
    return true;
}

std::optional<byte_string> decode(std::string_view text)
{
    if (!strict_base64(text)) {
        LOGX(3, "certificate text is no base64");
        return std::nullopt;
    }
    // Borrows the caller's characters, so it is never cleared here.
    UA_String in{text.size(), reinterpret_cast<UA_Byte *>(const_cast<char *>(text.data()))};
    UA_ByteString out = UA_BYTESTRING_NULL;
    // The alphabet and length have been checked, so a failure is taken as lack of memory and not
    // as bad text.
    if (UA_ByteString_fromBase64(&out, &in) != UA_STATUSCODE_GOOD)
        throw std::bad_alloc();
    byte_string bytes(out.data, out.data + out.length);
    UA_ByteString_clear(&out);
    return bytes;
}

outcome too_large()
{
    LOGX(3, "certificate larger than %zu bytes", TRUST_MAX_CERTIFICATE_BYTES);
    return failure(UA_STATUSCODE_BADCERTIFICATEINVALID,
                   "option certificate: more than %zu KiB, the most a certificate may have",
                   TRUST_MAX_CERTIFICATE_BYTES / 1024);
}

}  // namespace

outcome utl_certificate_from_text(std::string_view text, byte_string &der)
{
    if (text.size() > max_text_bytes)
        return too_large();
    // The marker counts only at the very first character: PEM after a blank or newline goes to
    // decode, which refuses it.
    std::optional<byte_string> bytes =
        text.starts_with(pem_start) ? byte_string(text.begin(), text.end()) : decode(text);
    if (!bytes)
        return failure(UA_STATUSCODE_BADCERTIFICATEINVALID,
                       "option certificate: invalid base64 (nor PEM text)");
    if (bytes->size() > TRUST_MAX_CERTIFICATE_BYTES)
        return too_large();
    if (!utl_is_certificate(ua_view(*bytes), &der)) {
        LOGX(3, "certificate text holds no X.509 certificate");
        return failure(UA_STATUSCODE_BADCERTIFICATEINVALID,
                       "option certificate: the text is no X.509 certificate, DER or PEM");
    }
    // der is already filled when this refuses, so a caller goes by the outcome, not by der being
    // empty.
    if (der.size() > TRUST_MAX_CERTIFICATE_BYTES)
        return too_large();
    return {};
}
