#pragma once
// What an Extend display is made from: its size plan from the device's hello and shape preference, its
// identity (serial and product ID per offset), the key its remembered origin is stored under, its name,
// and which identity offsets a set-up may try. Pure apart from the registry read; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "displays/virtual/ExtendDisplayShape.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

inline constexpr uint32_t kExtendBaseProductID = 20307;

// Width over height for the preference: the fixed shapes' ratios; automatic follows the device's pixels
// only with `useFullDisplay` (and a positive, finite quotient), else 16:10.
double extendAspectRatio(const ExtendDisplayShapePreference& preference, const DeviceHello& hello);

// The display's points after the desktop-size scale, and before it.
ExtendDisplayPlan planExtendDisplay(const DeviceHello& hello, const ExtendDisplayShapePreference& preference);

// serial = displaySerial + offset, product ID = 20307 + offset, both wrapping in 32 bits.
VirtualDisplayIdentity extendDisplayIdentity(uint32_t displaySerial, uint32_t offset);

// The hello's "id", else "serial-" and the serial as eight lower-case hexadecimal digits.
std::string extendDisplayKey(const DeviceHello& hello, uint32_t displaySerial);

// "Velkora — " and the endpoint's name; a generic device endpoint takes the hello's device name.
std::string extendDisplayName(const std::string& endpointName, const DeviceHello& hello);

struct IdentityProbe {
    std::vector<uint32_t> offsets;  // at most 3, ascending
    bool logHeld = false;           // the base offset was skipped (or none was found)
    std::string heldLine;           // "extendDebug: display identity +<base> is held by another live session — probing [..]"
};
// Looks at 12 offsets from `base` and keeps the first 3 no other live session announces.
IdentityProbe probeIdentityOffsets(const VirtualDisplayRegistry& registry, uint32_t displaySerial, uint32_t base,
                                   VirtualDisplayRegistry::ObjectKey owner);

}  // namespace velkora
