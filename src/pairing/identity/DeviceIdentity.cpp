/*
 * Creates the key and self-signed certificate that identify a device, and reads the common name
 * back out of such a certificate. makeDeviceIdentity runs the OpenSSL steps as one chain that
 * stops at the first failure, gives the result to TlsIdentity::adopt and frees its own objects on
 * a single path at the end. Failures carry text from openSslError, which also empties the thread's
 * OpenSSL error queue.
 */
#include "pairing/identity/DeviceIdentity.h"
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "foundation/text/UUIDText.h"

namespace velkora {

namespace {

constexpr int kSerialBytes = 20;

// Reports the oldest queued error and drops the rest, so they cannot be mistaken for the cause of
// a later failure. With an empty queue the text is just what.
std::string openSslError(const char* what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + " (" + text + ")";
}

int64_t unixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string newInstallationID() { return randomUUIDText(); }

Result<std::shared_ptr<const TlsIdentity>> makeDeviceIdentity(const std::string& installID,
                                                              std::chrono::system_clock::time_point now) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return failure(openSslError("P-256 key generation failed"));
    X509* cert = X509_new();
    X509_NAME* name = X509_NAME_new();
    BIGNUM* serial = nullptr;
    BASIC_CONSTRAINTS* constraints = BASIC_CONSTRAINTS_new();
    X509_EXTENSION* extension = nullptr;
    std::string problem;
    unsigned char serialBytes[kSerialBytes];
    // Both validity ends count from this one value: created at 1,700,000,000, the certificate runs
    // from 1,699,913,600 to 2,330,720,000.
    const int64_t created = unixSeconds(now);

    // Each branch below is reached only if the ones before it succeeded, so problem names the
    // first failing step and stays empty when all went well.
    if (!cert || !name || !constraints) problem = "out of memory";
    else if (X509_set_version(cert, X509_VERSION_3) != 1) problem = openSslError("version");
    else if (RAND_bytes(serialBytes, kSerialBytes) != 1) problem = openSslError("serial number");
    // Leading zero bytes drop out of the integer by themselves.
    else if (!(serial = BN_bin2bn(serialBytes, kSerialBytes, nullptr)) ||
             !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)))
        problem = openSslError("serial number");
    else if (X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                        reinterpret_cast<const unsigned char*>(installID.data()), int(installID.size()),
                                        -1, 0) != 1)
        problem = openSslError("common name");
    else if (X509_set_subject_name(cert, name) != 1 || X509_set_issuer_name(cert, name) != 1)
        problem = openSslError("name");
    // ASN1_TIME_adj picks UTCTime for 1950-2049 and GeneralizedTime otherwise.
    else if (!ASN1_TIME_adj(X509_getm_notBefore(cert), time_t(created - deviceidentity::kBackdate.count()), 0, 0) ||
             !ASN1_TIME_adj(X509_getm_notAfter(cert), time_t(created + deviceidentity::kLifetime.count()), 0, 0))
        problem = openSslError("validity");
    else if (X509_set_pubkey(cert, key) != 1) problem = openSslError("public key");
    else {
        constraints->ca = 0;  // not a certificate authority: cA is left out of the encoding
        // The 0 marks the extension as not critical. X509_add_ext stores a copy, so this object is
        // still ours to free.
        extension = X509V3_EXT_i2d(NID_basic_constraints, 0, constraints);
        // The extension has to be in place before signing, because the signature covers it.
        if (!extension || X509_add_ext(cert, extension, -1) != 1) problem = openSslError("basic constraints");
        else if (X509_sign(cert, key, EVP_sha256()) <= 0) problem = openSslError("signature");
    }

    // A placeholder when problem is empty: both branches below then replace it.
    Result<std::shared_ptr<const TlsIdentity>> out = failure(problem);
    if (problem.empty()) {
        auto identity = TlsIdentity::adopt(cert, key);
        if (identity) out = std::move(*identity);
        else out = failure(identity.error().message);
    }
    // Reached on success and failure alike. These functions accept null, so objects that were
    // never made need no checks.
    X509_EXTENSION_free(extension);
    BASIC_CONSTRAINTS_free(constraints);
    BN_free(serial);
    X509_NAME_free(name);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// Gives the first common name of the subject, or nothing if there is none or it does not convert
// to UTF-8.
std::optional<std::string> commonNameOf(const TlsIdentity& identity) {
    X509_NAME* subject = X509_get_subject_name(identity.certificate());
    int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0) return std::nullopt;
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    // Allocates the UTF-8 buffer, which must go back through OPENSSL_free once copied. The text is
    // copied by length, not up to a terminator.
    int len = ASN1_STRING_to_UTF8(&utf8, value);
    if (len < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(utf8), size_t(len));
    OPENSSL_free(utf8);
    return out;
}

}  // namespace velkora
