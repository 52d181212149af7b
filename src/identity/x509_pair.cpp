/*
 * Parses certificates and private keys with mbedTLS and finds out whether a pair belongs together.
 * utl_check_pair() advances its fault step by step, from no certificate through no key to the
 * outcome of the comparison, so each early return already carries the right answer. The mbedTLS
 * contexts free themselves on each way out.
 */
#include "identity/x509_pair.h"

#include "log/log.h"
#include "identity/mbedtls_owner.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <vector>

namespace {

// PEM text goes to mbedTLS with its terminating NUL, which is how it tells
// PEM from DER; DER goes as it is.
std::vector<unsigned char> parse_input(const UA_ByteString &bytes)
{
    std::vector<unsigned char> in(bytes.data, bytes.data + bytes.length);
    // PEM begins with dashes, while DER of a certificate or key begins with the byte 0x30.
    if (!in.empty() && in[0] == '-')
        in.push_back('\0');
    return in;
}

// The random source that mbedTLS's RSA blinding wants while it tries the key.
struct random_source {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    bool ready = false;
    random_source()
    {
        // Both are initialised before seeding, so the destructor may free them even when seeding
        // fails; ready then stays false.
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        ready = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) == 0;
    }
    ~random_source()
    {
        // Freed first, because the generator refers to the entropy context.
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    random_source(const random_source &) = delete;
    random_source &operator=(const random_source &) = delete;
};

bool printable_ascii(const unsigned char *p, size_t n)
{
    // Allows 0x21 to 0x7e, so a space or an embedded NUL rejects the whole text.
    return n > 0 && std::all_of(p, p + n, [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// The first URI among the subject alternative names, or "".
std::string first_uri(const mbedtls_x509_crt &crt)
{
    for (const mbedtls_x509_sequence *name = &crt.subject_alt_names; name; name = name->next) {
        // The head of the list is part of the certificate, so without alternative names there is
        // still one entry, with a null buffer.
        if (!name->buf.p)
            continue;
        mbedtls_x509_subject_alternative_name san;
        if (mbedtls_x509_parse_subject_alt_name(&name->buf, &san) != 0)
            continue;
        std::string uri;
        if (san.type == MBEDTLS_X509_SAN_UNIFORM_RESOURCE_IDENTIFIER &&
            printable_ascii(san.san.unstructured_name.p, san.san.unstructured_name.len))
            uri.assign(reinterpret_cast<const char *>(san.san.unstructured_name.p),
                       san.san.unstructured_name.len);
        mbedtls_x509_free_subject_alt_name(&san);
        if (!uri.empty())
            return uri;
    }
    return {};
}

}  // namespace

pair_facts utl_check_pair(const UA_ByteString &certificate, const UA_ByteString &key)
{
    pair_facts facts;
    x509_certificate crt;
    std::vector<unsigned char> in = parse_input(certificate);
    // Exactly one RSA certificate is accepted: a PEM text with two leaves next set and is refused.
    if (in.empty() || mbedtls_x509_crt_parse(&crt.value, in.data(), in.size()) != 0 ||
        crt.value.next || mbedtls_pk_get_type(&crt.value.pk) != MBEDTLS_PK_RSA)
        return facts;
    // For 900 bytes of DER followed by 3 others this compares 900 with 903 and gives false. PEM
    // text gives false as well, since raw holds the decoded DER.
    facts.exact = crt.value.raw.len == certificate.length;
    facts.uri = first_uri(crt.value);

    random_source random;
    private_key pk;
    facts.fault = PAIR_NO_KEY;
    in = parse_input(key);
    const bool parsed = random.ready && !in.empty() &&
                        mbedtls_pk_parse_key(&pk.value, in.data(), in.size(), nullptr, 0,
                                             mbedtls_ctr_drbg_random, &random.drbg) == 0;
    // Wipes our copy of the key whether or not it could be parsed, before any return.
    mbedtls_platform_zeroize(in.data(), in.size());
    if (!parsed || mbedtls_pk_get_type(&pk.value) != MBEDTLS_PK_RSA)
        return facts;
    // Set before the comparison, so the length is known for a key that does not match too.
    facts.key_bits = mbedtls_pk_get_bitlen(&pk.value);
    facts.fault = mbedtls_pk_check_pair(&crt.value.pk, &pk.value, mbedtls_ctr_drbg_random,
                                        &random.drbg) == 0
                      ? PAIR_OK
                      : PAIR_NOT_MATCHING;
    return facts;
}

bool utl_is_certificate(const UA_ByteString &bytes, byte_string *der)
{
    x509_certificate crt;
    std::vector<unsigned char> in = parse_input(bytes);
    // Unlike utl_check_pair(), this takes any key type and several certificates in one PEM text,
    // but each of them must parse: a positive count of failed ones is refused too.
    if (in.empty() || mbedtls_x509_crt_parse(&crt.value, in.data(), in.size()) != 0)
        return false;
    if (der)
        der->assign(crt.value.raw.p, crt.value.raw.p + crt.value.raw.len);
    return true;
}
