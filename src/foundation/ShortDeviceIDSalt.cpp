#include "foundation/ShortDeviceIDSalt.h"

#include <array>
#include <cstring>
#include <string_view>

namespace velkora {
namespace {
constexpr std::string_view kLabel = "Velkora short device ID v1";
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
