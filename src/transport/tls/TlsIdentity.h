#pragma once
// A device identity usable for TLS: one X.509 certificate and its private key, immutable once made and
// shared by reference between queues. Both TLS stacks load it: OpenSSL directly, GnuTLS through the PEM
// texts.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Result.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace velkora {

class TlsIdentity {
public:
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // Takes one reference of each; fails when the key is not the certificate's private key.
    static Result<std::shared_ptr<const TlsIdentity>> adopt(X509* certificate, EVP_PKEY* privateKey);
    static Result<std::shared_ptr<const TlsIdentity>> fromPem(std::string_view certificatePem,
                                                              std::string_view privateKeyPem);

    std::string certificatePem() const;
    // PKCS#8, unencrypted: keep it out of logs and write it only to private files.
    std::string privateKeyPem() const;
    std::string certificateDer() const;

    X509* certificate() const { return certificate_; }
    EVP_PKEY* privateKey() const { return privateKey_; }

private:
    TlsIdentity(X509* certificate, EVP_PKEY* privateKey) : certificate_(certificate), privateKey_(privateKey) {}
    X509* certificate_;
    EVP_PKEY* privateKey_;
};

}  // namespace velkora
