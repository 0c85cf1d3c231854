/*
 * Turns a certificate and private key, given as OpenSSL objects or as PEM text, into one shared
 * identity, and writes them back out as PEM or DER. Parsed text goes through `adopt` too, so the
 * key is matched to the certificate before an identity exists. The exporters and the destructor
 * therefore rely on both handles being non-null.
 */
#include "transport/tls/TlsIdentity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace velkora {

namespace {

// Consumes `bio`: the data pointer refers to memory the BIO owns, so the bytes are copied out
// before it is freed.
std::string drain(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data ? data : "", len > 0 ? size_t(len) : 0);
    BIO_free(bio);
    return out;
}

}  // namespace

TlsIdentity::~TlsIdentity() {
    X509_free(certificate_);
    EVP_PKEY_free(privateKey_);
}

Result<std::shared_ptr<const TlsIdentity>> TlsIdentity::adopt(X509* certificate, EVP_PKEY* privateKey) {
    if (!certificate || !privateKey) return failure("identity needs a certificate and a private key");
    if (X509_check_private_key(certificate, privateKey) != 1) {
        // OpenSSL's error queue belongs to the thread; a leftover entry could make a later
        // `SSL_get_error` there report a failure.
        ERR_clear_error();
        return failure("the private key does not belong to the certificate");
    }
    // The caller keeps its own references; these two are the ones the destructor drops.
    X509_up_ref(certificate);
    EVP_PKEY_up_ref(privateKey);
    return std::shared_ptr<const TlsIdentity>(new TlsIdentity(certificate, privateKey));
}

Result<std::shared_ptr<const TlsIdentity>> TlsIdentity::fromPem(std::string_view certificatePem,
                                                                std::string_view privateKeyPem) {
    // The BIOs read the views' memory in place, and the explicit length means no terminating NUL
    // is needed.
    BIO* certBio = BIO_new_mem_buf(certificatePem.data(), int(certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size()));
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    // No passphrase callback: an encrypted key is refused instead of prompting on the terminal.
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                           : nullptr;
    BIO_free(certBio);
    BIO_free(keyBio);
    ERR_clear_error();
    Result<std::shared_ptr<const TlsIdentity>> out = failure("identity PEM could not be parsed");
    if (cert && key) out = adopt(cert, key);
    // Dropped whether or not `adopt` succeeded, as it took its own references; null is accepted
    // when parsing failed.
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

std::string TlsIdentity::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate_);
    return drain(bio);
}

std::string TlsIdentity::privateKeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, privateKey_, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

std::string TlsIdentity::certificateDer() const {
    unsigned char* der = nullptr;
    // Given a null pointer, `i2d_X509` allocates the buffer itself, hence the `OPENSSL_free`; a
    // negative length yields an empty string.
    int len = i2d_X509(certificate_, &der);
    std::string out(len > 0 ? std::string(reinterpret_cast<char*>(der), size_t(len)) : std::string());
    OPENSSL_free(der);
    return out;
}

}  // namespace velkora
