#pragma once
// One display of this computer that can be mirrored, as the device is told of it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace velkora {

struct MirrorDisplayCandidate {
    uint32_t displayID = 0;
    std::optional<std::string> persistentID;  // the display's UUID
    std::string name;
    double logicalWidth = 0, logicalHeight = 0;
    double pixelWidth = 0, pixelHeight = 0;
    bool isMain = false;
    bool likelyVirtual = false;
};

// Whether a display's name suggests a display made by software ("virtual" or "betterdisplay" in any case).
inline bool likelyVirtualDisplayName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name.find("virtual") != std::string::npos || name.find("betterdisplay") != std::string::npos;
}

}  // namespace velkora
