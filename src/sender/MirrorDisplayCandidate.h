#pragma once
// One display of this computer that can be mirrored, as the device is told of it.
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

}  // namespace velkora
