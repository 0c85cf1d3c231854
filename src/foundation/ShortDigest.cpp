#include "foundation/ShortDigest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <utility>

#include "foundation/text/HexText.h"

namespace velkora {

std::array<uint8_t, 32> sha256Digest(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 32> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::string sha256Hex(std::span<const uint8_t> bytes) { return hexEncode(sha256Digest(bytes)); }

std::string shortDigest(std::span<const uint8_t> bytes) { return sha256Hex(bytes).substr(0, 16); }

}  // namespace velkora

namespace velkora {

struct Sha256Stream::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : state_(new State) { EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr); }
Sha256Stream::~Sha256Stream() { delete state_; }
Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
    if (this != &other) {
        delete state_;
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

void Sha256Stream::update(std::span<const uint8_t> bytes) {
    if (state_ && !bytes.empty()) EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

void Sha256Stream::update(std::string_view text) {
    update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string Sha256Stream::hexSoFar(size_t bytes) const {
    if (!state_) return {};
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    const bool done = copy && EVP_MD_CTX_copy_ex(copy, state_->context) == 1 &&
                      EVP_DigestFinal_ex(copy, digest, &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!done) return {};
    return hexEncode(std::span<const uint8_t>(digest, std::min<size_t>(length, bytes)));
}

}  // namespace velkora
