#include "foundation/UUIDText.h"

namespace velkora {

std::optional<std::string> canonicalUUIDString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string uuid(text);
    for (size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char& c = uuid[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return std::nullopt;
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return uuid;
}

}  // namespace velkora
