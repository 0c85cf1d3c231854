/*
 * Turns a proposed arrangement into the lines the owner reads, and keeps the per-device "always
 * allow" record in the user defaults. The text functions work only from their arguments: each
 * change becomes an old and a new position, both worded relative to the main display's frame. The
 * record functions share one JSON object under a single defaults key. A device counts as allowed
 * only when the key it presents equals its stored key byte for byte.
 */
#include "displays/arrangement/DisplayArrangementConfirmation.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

constexpr const char* kAlwaysAllowKey = "displayArrangementAlwaysAllow.v1";

// NaN and infinity become "0", because converting them to an integer is undefined. Halves round
// away from zero, so 1511.5 gives "1512".
std::string whole(double value) {
    return std::isfinite(value) ? std::to_string(static_cast<long long>(std::round(value))) : std::string("0");
}

// The span borrows the string's memory, so the string must outlive its use.
std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The stored dictionary, or an empty one when any value is not a key.
nlohmann::json storedKeys(const UserDefaults& defaults) {
    auto stored = defaults.value(kAlwaysAllowKey);
    if (!stored || !stored->is_object()) return nlohmann::json::object();
    // One unreadable value empties the whole dictionary, so the next store starts over without the
    // other devices' entries too.
    for (const auto& [peer, value] : stored->items())
        if (!value.is_string() || !base64Decode(value.get<std::string>())) return nlohmann::json::object();
    return *stored;
}

}  // namespace

std::string describePosition(const DisplayRect& rect, const DisplayRect& main) {
    // Centres decide the wording, corners give the numbers. With a main display of 1512 x 982 at
    // (0, 0) and a 1920 x 1080 one at (1512, 0), dx is 1716 and dy 49, hence "right of the main
    // display (1512, 0)".
    const double dx = rect.midX() - main.midX();
    const double dy = rect.midY() - main.midY();
    std::string where;
    if (std::fabs(dx) >= std::fabs(dy))
        where = dx < 0 ? "left of the main display" : "right of the main display";
    else
        where = dy < 0 ? "above the main display" : "below the main display";
    return where + " (" + whole(rect.minX()) + ", " + whole(rect.minY()) + ")";
}

std::vector<std::string> confirmationLines(const DisplayArrangementConfirmationRequest& request, size_t limit,
                                           const std::map<DisplayID, std::string>& names) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < request.changes.size() && i < limit; ++i) {
        const auto& change = request.changes[i];
        // A move changes the origin only, so the new frame keeps the old size.
        const DisplayRect moved{change.after.x, change.after.y, change.before.width, change.before.height};
        auto named = names.find(change.id);
        const std::string name = named != names.end() && !named->second.empty() ? named->second
                                                                                 : "Display " + std::to_string(change.id);
        lines.push_back(name + ": " + describePosition(change.before, request.mainFrame) + " \u2192 " +
                        describePosition(moved, request.mainFrame));
    }
    // Five changes with a limit of 3 give three lines and "and 2 more".
    if (request.changes.size() > limit) lines.push_back("and " + std::to_string(request.changes.size() - limit) + " more");
    return lines;
}

bool isArrangementAlwaysAllowed(const std::string& peerID, const std::optional<std::string>& key,
                                const UserDefaults& defaults) {
    if (!key || key->empty()) return false;
    auto stored = defaults.value(kAlwaysAllowKey);
    if (!stored || !stored->is_object()) return false;
    auto entry = stored->find(peerID);
    if (entry == stored->end() || !entry->is_string()) return false;
    // A stored value that isn't Base64 yields no key and so no permission; the four-iterator
    // std::equal also refuses keys of different length.
    auto pinned = base64Decode(entry->get<std::string>());
    // The key's characters are its bytes: compared as such, not as signed characters.
    return pinned && std::equal(pinned->begin(), pinned->end(), key->begin(), key->end(),
                                [](uint8_t stored, char given) { return stored == static_cast<uint8_t>(given); });
}

void setArrangementAlwaysAllowed(const std::optional<std::string>& key, const std::string& peerID,
                                 UserDefaults& defaults) {
    nlohmann::json keys = storedKeys(defaults);
    if (key)
        keys[peerID] = base64Encode(bytes(*key));
    else
        keys.erase(peerID);
    defaults.set(kAlwaysAllowKey, keys);
}

}  // namespace velkora
