#include "sender/extend/ExtendDisplayPlanning.h"

#include <cmath>
#include <cstdio>

namespace velkora {

double extendAspectRatio(const ExtendDisplayShapePreference& preference, const DeviceHello& hello) {
    if (auto ratio = aspectRatio(preference.shape)) return *ratio;
    if (preference.useFullDisplay && hello.pixelsHigh != 0) {
        const double quotient = double(hello.pixelsWide) / double(hello.pixelsHigh);
        if (std::isfinite(quotient) && quotient > 0) return quotient;
    }
    return 1.6;
}

ExtendDisplayPlan planExtendDisplay(const DeviceHello& hello, const ExtendDisplayShapePreference& preference) {
    const auto base = extendPointSize(int(std::clamp<int64_t>(hello.pixelsWide, INT32_MIN, INT32_MAX)),
                                      int(std::clamp<int64_t>(hello.pixelsHigh, INT32_MIN, INT32_MAX)),
                                      extendAspectRatio(preference, hello));
    const auto scaled = scaledForDesktop(base, preference.desktopSize);
    return ExtendDisplayPlan{scaled.wide, scaled.high, base.wide, base.high};
}

VirtualDisplayIdentity extendDisplayIdentity(uint32_t displaySerial, uint32_t offset) {
    return {displaySerial + offset, kExtendBaseProductID + offset};
}

std::string extendDisplayKey(const DeviceHello& hello, uint32_t displaySerial) {
    if (hello.id) return *hello.id;
    char key[24];
    std::snprintf(key, sizeof key, "serial-%08x", displaySerial);
    return key;
}

std::string extendDisplayName(const std::string& endpointName, const DeviceHello& hello) {
    if (endpointName.rfind("iPhone / iPad", 0) == 0) return "Velkora — " + hello.deviceLabel();
    return "Velkora — " + endpointName;
}

IdentityProbe probeIdentityOffsets(const VirtualDisplayRegistry& registry, uint32_t displaySerial, uint32_t base,
                                   VirtualDisplayRegistry::ObjectKey owner) {
    IdentityProbe probe;
    for (uint32_t k = 0; k < 12 && probe.offsets.size() < 3; ++k) {
        const uint32_t offset = base + k;
        if (!registry.isIdentityHeldByOther(extendDisplayIdentity(displaySerial, offset), owner))
            probe.offsets.push_back(offset);
    }
    probe.logHeld = probe.offsets.empty() || probe.offsets.front() != base;
    if (probe.logHeld) {
        std::string list;
        for (uint32_t offset : probe.offsets) list += (list.empty() ? "" : ", ") + std::to_string(offset);
        probe.heldLine = "extendDebug: display identity +" + std::to_string(base) +
                         " is held by another live session — probing [" + list + "]";
    }
    return probe;
}

}  // namespace velkora
