#pragma once
// A device's stored clipboard policy: asked every session, always allowed or blocked, and which way
// copies may travel. Stored under "clipboardDevicePolicy.v1" as a dictionary from peer identifier to the
// policy's JSON text; a device without an entry, or with one that does not read back, has ask/both.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/WireEnum.h"
#include "wire/ClipRecords.h"

namespace velkora {

class UserDefaults;

enum class ClipboardAccess : uint8_t { ask, always, block };
template <>
struct WireEnumTraits<ClipboardAccess> {
    static constexpr std::array<std::string_view, 3> raw{"ask", "always", "block"};
};

struct ClipboardDevicePolicy {
    ClipboardAccess access = ClipboardAccess::ask;
    ClipDirection direction = ClipDirection::both;
    bool operator==(const ClipboardDevicePolicy&) const = default;

    std::string json() const;
    static std::optional<ClipboardDevicePolicy> fromJson(const std::string& text);

    static ClipboardDevicePolicy load(const UserDefaults& defaults, const std::string& peerID);
    // Writes the device's entry; the default policy leaves no entry.
    static void store(UserDefaults& defaults, const std::string& peerID, const ClipboardDevicePolicy& policy);
    // Removes the device's entry and writes the dictionary back (also when there was none).
    static void remove(UserDefaults& defaults, const std::string& peerID);
};

// Whether going from `before` to `after` lets more through: to always from anything else, or under
// always, lifting a direction limit. Refused while a device controls this computer.
bool isWidening(const ClipboardDevicePolicy& before, const ClipboardDevicePolicy& after);

}  // namespace velkora
