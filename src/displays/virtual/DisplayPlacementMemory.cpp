/*
 * Stores a virtual display's frame in the user defaults and turns it back into an origin for the
 * next display, even one of another size. Saving works out which side of the main display the
 * frame touches and writes it with the frame; loading checks the array before use. An unchanged
 * size gets the stored origin back, while another size is placed on the remembered side, or near
 * the active displays when no side is known.
 */
#include "displays/virtual/DisplayPlacementMemory.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

constexpr std::string_view kKeyPrefix = "displayOrigin.";

std::string storedKey(const std::string& key) { return std::string(kKeyPrefix) + key; }

DisplayRect mainBounds(DisplayConfiguration& displays) { return displays.facts(displays.mainDisplay()).bounds; }

// The limits are plus and minus 2^63, which a double holds exactly, unlike the largest int64_t.
// Converting a double outside the integer's range is undefined, so this check has to come before
// the casts in saveDisplayOrigin().
bool fitsInteger(double value) { return std::isfinite(value) && value > -9223372036854775808.0 && value < 9223372036854775808.0; }

}  // namespace

std::optional<DisplayPlacementRecord> loadDisplayPlacement(const UserDefaults& defaults, const std::string& key) {
    auto stored = defaults.value(storedKey(key));
    if (!stored || !stored->is_array() || (stored->size() != 4 && stored->size() != 5)) return std::nullopt;
    std::vector<int64_t> values;
    for (const auto& item : *stored) {
        // One element that is not an integer voids the whole record.
        if (!item.is_number_integer()) return std::nullopt;
        values.push_back(item.get<int64_t>());
    }
    DisplayPlacementRecord record;
    record.frame = {double(values[0]), double(values[1]), double(values[2]), double(values[3])};
    // A side outside 0 to 3 is dropped but the frame is kept; rememberedDisplayOrigin() then
    // derives the side anew.
    if (values.size() == 5 && values[4] >= 0 && values[4] <= 3)
        record.side = static_cast<DisplayArrangement::Side>(values[4]);
    return record;
}

void saveDisplayOrigin(UserDefaults& defaults, DisplayConfiguration& displays, const std::string& key,
                       const DisplayRect& frame) {
    if (!fitsInteger(frame.x) || !fitsInteger(frame.y) || !fitsInteger(frame.width) || !fitsInteger(frame.height))
        return;
    std::optional<DisplayArrangement::Side> hint;
    // The old record has to be read before it is overwritten. Its side settles corner cases: a
    // frame touching both the right and the lower edge stays below if it was stored as below,
    // where right would win without the hint.
    if (auto current = loadDisplayPlacement(defaults, key)) hint = current->side;
    const auto side = DisplayArrangement::sideAgainstMain(hint, frame, mainBounds(displays));
    nlohmann::json record = nlohmann::json::array({int64_t(frame.x), int64_t(frame.y), int64_t(frame.width),
                                                   int64_t(frame.height)});
    if (side) record.push_back(static_cast<int>(*side));
    defaults.set(storedKey(key), record);
}

std::optional<DisplayPoint> rememberedDisplayOrigin(const UserDefaults& defaults, DisplayConfiguration& displays,
                                                    const std::string& key, const DisplaySize& newSize) {
    auto record = loadDisplayPlacement(defaults, key);
    if (!record) return std::nullopt;
    if (record->frame.size() == newSize) return record->frame.origin();
    const DisplayRect main = mainBounds(displays);
    // A stored side outlives changes to the main display's bounds, while a record without one is
    // measured against the bounds of today.
    auto side = record->side ? record->side : DisplayArrangement::sideAgainstMain(std::nullopt, record->frame, main);
    if (side) return DisplayArrangement::placeOnMainSide(*side, newSize, record->frame, main);
    return DisplayArrangement::placeNearDisplays(activeDisplayFrames(displays), record->frame, newSize);
}

std::vector<DisplayRect> activeDisplayFrames(DisplayConfiguration& displays) {
    std::vector<DisplayRect> frames;
    for (DisplayID id : displays.activeDisplays()) frames.push_back(displays.facts(id).bounds);
    return frames;
}

}  // namespace velkora
