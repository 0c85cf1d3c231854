#include "pairing/identity/ShortDeviceIDSalt.h"

#include <array>
#include <cstring>
#include <string_view>

namespace velkora {
namespace {
// Names the product family, TLS pairing and version 1; every peer that shows short IDs salts with it.
constexpr std::string_view kLabel = "ferrowinkle-tls-pairing-v1";
static_assert(kLabel.size() == kShortDeviceIDSaltSize);

std::array<uint8_t, kShortDeviceIDSaltSize> buildSalt() {
    std::array<uint8_t, kShortDeviceIDSaltSize> salt{};
    std::memcpy(salt.data(), kLabel.data(), kLabel.size());
    return salt;
}
}  // namespace

std::span<const uint8_t, kShortDeviceIDSaltSize> shortDeviceIDSalt() {
    static const std::array<uint8_t, kShortDeviceIDSaltSize> salt = buildSalt();  // built once, thread-safe
    return salt;
}

}  // namespace velkora
