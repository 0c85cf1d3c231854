/*
 * Builds X.509 certificates in memory with OpenSSL and hands each out together with the private
 * key it was made for. A key is generated first, then put into a certificate that is signed at
 * once; the holder can then render the pair as DER or PEM text. Shared pointers carry OpenSSL's
 * own free functions, so copies of a holder share one certificate and one key. Failed key
 * generation throws.
 */
#pragma once
// Certificates made by tests: self-signed ones with P-256, P-384 or RSA keys, and a certificate for one
// key signed by another (for chains whose later certificate carries a different key).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velkora::testing {

struct TestCertificate {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;

    std::string der() const {
        // With a null output pointer i2d_X509 allocates the buffer itself, so the bytes are copied
        // out and the buffer goes back through OPENSSL_free.
        unsigned char* out = nullptr;
        int len = i2d_X509(certificate.get(), &out);
        std::string bytes(reinterpret_cast<char*>(out), size_t(len));
        OPENSSL_free(out);
        return bytes;
    }
    std::string certificatePem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, certificate.get());
        return drain(bio);
    }
    std::string keyPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        return drain(bio);
    }

private:
    // Takes over the BIO: the data pointer leads into the BIO's own buffer, so the text is copied
    // before BIO_free.
    static std::string drain(BIO* bio) {
        char* data = nullptr;
        long len = BIO_get_mem_data(bio, &data);
        std::string out(data, size_t(len));
        BIO_free(bio);
        return out;
    }
};

enum class TestKeyType { p256, p384, rsa2048 };

inline std::shared_ptr<EVP_PKEY> makeTestKey(TestKeyType type) {
    EVP_PKEY* key = nullptr;
    switch (type) {
    case TestKeyType::p256: key = EVP_EC_gen("P-256"); break;
    case TestKeyType::p384: key = EVP_EC_gen("P-384"); break;
    case TestKeyType::rsa2048: key = EVP_RSA_gen(2048); break;
    }
    if (!key) throw std::runtime_error("key generation failed");
    return {key, EVP_PKEY_free};
}

// A certificate for `subjectKey`, signed by `issuerKey` (itself when none is given).
inline TestCertificate makeTestCertificate(std::shared_ptr<EVP_PKEY> subjectKey, const std::string& commonName = "test",
                                           std::shared_ptr<EVP_PKEY> issuerKey = nullptr) {
    if (!issuerKey) issuerKey = subjectKey;
    X509* cert = X509_new();
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Subject and issuer get the same name even when another key signs; the setters copy it, so it
    // can be freed here.
    X509_set_subject_name(cert, name);
    X509_set_issuer_name(cert, name);
    X509_NAME_free(name);
    // Valid from one day ago until 365 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
    X509_set_pubkey(cert, subjectKey.get());
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert, issuerKey.get(), EVP_sha256());
    return {std::shared_ptr<X509>(cert, X509_free), subjectKey};
}

inline TestCertificate makeTestCertificate(TestKeyType type, const std::string& commonName = "test") {
    return makeTestCertificate(makeTestKey(type), commonName);
}

}  // namespace velkora::testing
