/*
 * Keeps one policy per device inside a single dictionary in the user defaults. Reads go through
 * storedClipPolicies and then fromJson, and what fails either step ends as the default policy.
 * Writes load the whole dictionary, change one entry and set it all back, so two writes must not
 * interleave or one device's change is lost.
 */
#include "clipboard/ClipboardDevicePolicy.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

constexpr const char* kPolicyKey = "clipboardDevicePolicy.v1";

// The stored dictionary; any other shape reads as empty (the next write replaces it). Entries are the
// policy's JSON text.
nlohmann::json storedClipPolicies(const UserDefaults& defaults) {
    auto value = defaults.value(kPolicyKey);
    if (!value || !value->is_object()) return nlohmann::json::object();
    nlohmann::json kept = nlohmann::json::object();
    // Entries that are not strings are skipped here, so the next store or remove, for whichever
    // device, drops them for good.
    for (const auto& [peer, entry] : value->items())
        if (entry.is_string()) kept[peer] = entry;
    return kept;
}

}  // namespace

std::string ClipboardDevicePolicy::json() const {
    nlohmann::ordered_json object;
    object["access"] = rawValue(access);
    object["direction"] = rawValue(direction);
    return object.dump();
}

std::optional<ClipboardDevicePolicy> ClipboardDevicePolicy::fromJson(const std::string& text) {
    const auto object = storedJSONText(text);
    if (!object.is_object()) return std::nullopt;
    auto access = object.find("access");
    auto direction = object.find("direction");
    if (access == object.end() || direction == object.end() || !access->is_string() || !direction->is_string())
        return std::nullopt;
    // One unknown word voids the whole policy: a valid access beside an unreadable direction is
    // not kept, and load then gives ask/both.
    auto a = enumFromRaw<ClipboardAccess>(access->get<std::string>());
    auto d = enumFromRaw<ClipDirection>(direction->get<std::string>());
    if (!a || !d) return std::nullopt;
    return ClipboardDevicePolicy{*a, *d};
}

ClipboardDevicePolicy ClipboardDevicePolicy::load(const UserDefaults& defaults, const std::string& peerID) {
    const auto stored = storedClipPolicies(defaults);
    auto it = stored.find(peerID);
    if (it == stored.end()) return {};
    return fromJson(it->get<std::string>()).value_or(ClipboardDevicePolicy{});
}

void ClipboardDevicePolicy::store(UserDefaults& defaults, const std::string& peerID, const ClipboardDevicePolicy& policy) {
    auto stored = storedClipPolicies(defaults);
    // Erasing loses nothing, since load returns this same default for a missing entry.
    if (policy == ClipboardDevicePolicy{}) stored.erase(peerID);
    else stored[peerID] = policy.json();
    defaults.set(kPolicyKey, stored);
}

void ClipboardDevicePolicy::remove(UserDefaults& defaults, const std::string& peerID) {
    auto stored = storedClipPolicies(defaults);
    stored.erase(peerID);
    defaults.set(kPolicyKey, stored);
}

bool isWidening(const ClipboardDevicePolicy& before, const ClipboardDevicePolicy& after) {
    if (after.access != ClipboardAccess::always) return false;
    if (before.access != ClipboardAccess::always) return true;
    // Reached only when both sides are always. From toHost to both or to toDevice widens, as a new
    // way opens; from both to toHost does not, and neither does an unchanged direction.
    return (before.direction == ClipDirection::toHost && after.direction != ClipDirection::toHost) ||
           (before.direction == ClipDirection::toDevice && after.direction != ClipDirection::toDevice);
}

}  // namespace velkora
