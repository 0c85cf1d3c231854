#include "platform/displays/DisplayUUID.h"

#include <vector>

#include "foundation/ShortDigest.h"
#include "foundation/text/UUIDText.h"

namespace velkora {

std::string persistentDisplayUUID(std::string_view kind, std::span<const uint8_t> identity) {
    std::vector<uint8_t> seed(kind.begin(), kind.end());
    seed.push_back(':');
    seed.insert(seed.end(), identity.begin(), identity.end());
    const auto digest = sha256Digest(seed);
    return uuidText(std::span<const uint8_t, 16>(digest.data(), 16));
}

}  // namespace velkora
