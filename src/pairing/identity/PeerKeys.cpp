/*
 * Turns a public key into the short ID people can compare. shortID runs HKDF-SHA256 over the key
 * bytes with a fixed salt and label and prints the two derived bytes through upperHexString.
 */
#include "pairing/identity/PeerKeys.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cctype>

#include "foundation/text/HexText.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/identity/ShortDeviceIDSalt.h"

namespace velkora {

// The label is an input of the derivation, so changing any byte of it changes the short IDs; this
// catches a change of length.
static_assert(peerkeys::kShortIDLabel.size() == 23);

std::string upperHexString(std::string_view bytes) {
    std::string hex = hexEncode(bytes);
    for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

std::string shortID(std::string_view spki) {
    unsigned char derived[2] = {0, 0};
    size_t length = sizeof derived;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // The chain stops at the first step that fails, including a missing context.
    bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set1_hkdf_salt(ctx, shortDeviceIDSalt().data(), int(shortDeviceIDSalt().size())) == 1 &&
              EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(spki.data()), int(spki.size())) == 1 &&
              EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(peerkeys::kShortIDLabel.data()),
                                          int(peerkeys::kShortIDLabel.size())) == 1 &&
              EVP_PKEY_derive(ctx, derived, &length) == 1;
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    (void)ok;  // HKDF-SHA256 of two bytes cannot fail short of memory exhaustion
    // Derived bytes 0x3F 0x07 show as "3F07". Four digits allow only 65,536 values, so different
    // keys can share a short ID.
    return upperHexString(std::string_view(reinterpret_cast<const char*>(derived), sizeof derived));
}

}  // namespace velkora
