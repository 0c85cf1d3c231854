#pragma once
// A throw-away P-256 identity with a self-signed certificate, for tests of the QUIC layer and its users.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "transport/tls/TlsIdentity.h"

namespace velkora::testing {

struct TestIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
    std::string certificateDer;
    std::string spkiDer;  // SubjectPublicKeyInfo DER, the form pins are kept in

    // `algorithm` is "EC" (P-256) or "RSA".
    static TestIdentity make(const char* commonName = "test", const char* algorithm = "EC") {
        EVP_PKEY* key = std::string(algorithm) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048))
                                                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        TestIdentity out;
        out.certificatePem = toPem([&](BIO* bio) { PEM_write_bio_X509(bio, cert); });
        out.privateKeyPem =
            toPem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
        unsigned char* der = nullptr;
        int length = i2d_X509(cert, &der);
        out.certificateDer.assign(reinterpret_cast<char*>(der), size_t(length));
        OPENSSL_free(der);
        der = nullptr;
        length = i2d_PUBKEY(key, &der);
        out.spkiDer.assign(reinterpret_cast<char*>(der), size_t(length));
        OPENSSL_free(der);
        X509_free(cert);
        EVP_PKEY_free(key);
        return out;
    }

    // The identity as the TLS and QUIC code takes it; null when it does not load.
    std::shared_ptr<const TlsIdentity> tlsIdentity() const {
        auto loaded = TlsIdentity::fromPem(certificatePem, privateKeyPem);
        return loaded.ok() ? *loaded : nullptr;
    }

private:
    template <class Write>
    static std::string toPem(Write write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        std::string out(data, size_t(length));
        BIO_free(bio);
        return out;
    }
};

}  // namespace velkora::testing
