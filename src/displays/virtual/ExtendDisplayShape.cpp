/*
 * Converts an Extend display's shape and text size between enum, label and JSON, and computes the
 * display's size in points. Stored and received preferences go through separate readers that
 * differ in how much they require. For the size, the device's pixels are halved and fitted to the
 * ratio, then shrunk by the desktop scale; the workspace plan first limits the request to the
 * device's largest side. Computed sides pass through one helper that keeps them even and positive.
 */
#include "displays/virtual/ExtendDisplayShape.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "foundation/WireJSON.h"

namespace velkora {

namespace {

constexpr std::string_view kStoredShapePrefix = "extendShape.";

// Even, at least 2, and never past what an int holds.
int evenSide(double value) {
    // The negated comparison also catches NaN, which fails every comparison and must not reach the
    // integer conversion.
    if (!(value < double(INT_MAX))) value = double(INT_MAX);
    // Clearing the lowest bit rounds down: 601 becomes 600, and the cap becomes 2147483646. A
    // value of 1 becomes 0 here and is lifted to 2 below.
    int side = static_cast<int>(value) & ~1;
    return std::max(side, 2);
}

}  // namespace

std::optional<double> aspectRatio(ExtendDisplayShape shape) {
    switch (shape) {
    case ExtendDisplayShape::automatic: return std::nullopt;
    case ExtendDisplayShape::r16x10: return 1.6;
    case ExtendDisplayShape::r16x9: return 16.0 / 9.0;
    case ExtendDisplayShape::r3x2: return 1.5;
    case ExtendDisplayShape::r4x3: return 4.0 / 3.0;
    case ExtendDisplayShape::r5x4: return 1.25;
    case ExtendDisplayShape::r21x9: return 21.0 / 9.0;
    case ExtendDisplayShape::r32x9: return 32.0 / 9.0;
    case ExtendDisplayShape::r1x1: return 1.0;
    }
    // Reached only by a value outside the enum, which then behaves like automatic.
    return std::nullopt;
}

std::string label(ExtendDisplayShape shape) {
    if (shape == ExtendDisplayShape::automatic) return "Automatic";
    return std::string(rawValue(shape));
}

double pointScale(ExtendDesktopSize size) {
    switch (size) {
    case ExtendDesktopSize::standard: return 1.0;
    case ExtendDesktopSize::larger: return 0.8;
    case ExtendDesktopSize::largest: return 0.65;
    }
    return 1.0;
}

std::string label(ExtendDesktopSize size) {
    switch (size) {
    case ExtendDesktopSize::standard: return "Default";
    case ExtendDesktopSize::larger: return "Larger Text";
    case ExtendDesktopSize::largest: return "Largest Text";
    }
    return "Default";
}

// An ordered_json keeps insertion order, so the keys go out in the order they are assigned here.
nlohmann::ordered_json ExtendDisplayShapePreference::wireFields() const {
    nlohmann::ordered_json fields;
    fields["shape"] = rawValue(shape);
    fields["useFullDisplay"] = useFullDisplay;
    fields["desktopSize"] = rawValue(desktopSize);
    return fields;
}

// Stricter than load(): a missing or non-Boolean "useFullDisplay" rejects the object here, while
// load() reads it as false.
std::optional<ExtendDisplayShapePreference> ExtendDisplayShapePreference::decode(const nlohmann::json& coded) {
    const auto* shape = wire::member(coded, "shape");
    const auto* full = wire::member(coded, "useFullDisplay");
    if (!shape || !shape->is_string() || !full || !full->is_boolean()) return std::nullopt;
    auto parsed = enumFromRaw<ExtendDisplayShape>(shape->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    ExtendDisplayShapePreference preference{*parsed, full->get<bool>(), ExtendDesktopSize::standard};
    const auto* size = wire::member(coded, "desktopSize");
    if (size && size->is_string())
        preference.desktopSize =
            enumFromRaw<ExtendDesktopSize>(size->get_ref<const std::string&>()).value_or(ExtendDesktopSize::standard);
    return preference;
}

std::optional<ExtendDisplayShapePreference> ExtendDisplayShapePreference::load(const UserDefaults& defaults,
                                                                               const std::string& peerID) {
    auto stored = defaults.value(std::string(kStoredShapePrefix) + peerID);
    // A known shape is the one thing a stored record must have; the other two fields fall back to
    // their defaults one by one.
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto* shape = wire::member(*stored, "shape");
    if (!shape || !shape->is_string()) return std::nullopt;
    auto parsed = enumFromRaw<ExtendDisplayShape>(shape->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    ExtendDisplayShapePreference preference{*parsed, false, ExtendDesktopSize::standard};
    if (const auto* full = wire::member(*stored, "useFullDisplay"); full && full->is_boolean())
        preference.useFullDisplay = full->get<bool>();
    // Only the two larger sizes are written out; everything else is the standard size.
    if (auto size = wire::readString(*stored, "desktopSize")) {
        if (*size == "larger") preference.desktopSize = ExtendDesktopSize::larger;
        if (*size == "largest") preference.desktopSize = ExtendDesktopSize::largest;
    }
    return preference;
}

// Writes all three keys even at their default values, so nothing of an earlier choice remains
// under this peer's key.
void saveExtendShape(UserDefaults& defaults, const ExtendDisplayShapePreference& preference, const std::string& peerID) {
    nlohmann::json record = nlohmann::json::object();
    record["shape"] = rawValue(preference.shape);
    record["useFullDisplay"] = preference.useFullDisplay;
    record["desktopSize"] = rawValue(preference.desktopSize);
    defaults.set(std::string(kStoredShapePrefix) + peerID, record);
}

std::optional<ExtendDisplayShapePreference> parseExtendShapePreference(const nlohmann::json& message) {
    auto shape = wire::readEnum<ExtendDisplayShape>(message, "shape");
    if (!shape) return std::nullopt;
    return ExtendDisplayShapePreference{*shape, wire::readBoolean(message, "useFullDisplay").value_or(false),
                                        parseExtendDesktopSize(message).value_or(ExtendDesktopSize::standard)};
}

std::optional<ExtendDesktopSize> parseExtendDesktopSize(const nlohmann::json& message) {
    return wire::readEnum<ExtendDesktopSize>(message, "desktopSize");
}

// Takes one of two ways. A ratio matching the device keeps its orientation, so 1640x2360 at its
// own ratio gives 820x1180. Another ratio lays the long side flat: the same device at 3:2 gets a
// width of 1180, and 1180 / 1.5 = 786.67 rounds to 787, then down to the even 786.
ExtendPointSize extendPointSize(int pixelsWide, int pixelsHigh, double ratio) {
    if (pixelsWide <= 0 || pixelsHigh <= 0 || !std::isfinite(ratio) || ratio <= 0) return {960, 600};
    // The tolerance lets a ratio that differs from the device's by rounding alone keep both of its
    // sides, instead of having the height recomputed.
    if (std::fabs(ratio - double(pixelsWide) / double(pixelsHigh)) < 0.0005)
        return {evenSide(pixelsWide / 2), evenSide(pixelsHigh / 2)};
    const int wide = evenSide(std::max(pixelsWide, pixelsHigh) / 2);
    return {wide, evenSide(std::round(double(wide) / ratio))};
}

ExtendPointSize scaledForDesktop(ExtendPointSize size, ExtendDesktopSize desktopSize) {
    // Leaves before any rounding, so the standard size comes back exactly as given.
    if (desktopSize == ExtendDesktopSize::standard) return size;
    const double scale = pointScale(desktopSize);
    // For example, 1180x820 at 0.65 gives 767x533, which becomes 766x532. The sides are rounded
    // separately, so the ratio can shift slightly.
    return {evenSide(std::floor(size.wide * scale)), evenSide(std::floor(size.high * scale))};
}

ExtendDisplayPlan ExtendDisplayPlan::make(int maxPixelsPerAxis, int pixelsWide, int pixelsHigh,
                                          ExtendDisplayShape shape, ExtendDesktopSize desktopSize) {
    const double longSide = std::max(pixelsWide, pixelsHigh);
    // The factor never exceeds 1, so a small request is not enlarged. A limit of 2000 and a
    // request of 4000x3000 give 0.5, hence 2000x1500 pixels and, with automatic at standard size,
    // 1000x750 points. A long side of zero or less skips the division.
    const double factor = longSide > 0 ? std::min(double(maxPixelsPerAxis) / longSide, 1.0) : 1.0;
    auto fit = [&](int side) {
        int scaled = static_cast<int>(side * factor);
        // Zero and negative sides become 2 as well, which keeps the ratio's divisor below from
        // being zero.
        return scaled < 3 ? 2 : scaled;
    };
    const int wide = fit(pixelsWide);
    const int high = fit(pixelsHigh);
    // Automatic takes the ratio of the fitted pixels, so extendPointSize() sees an exact match and
    // keeps a tall request tall.
    const double ratio = aspectRatio(shape).value_or(double(wide) / double(high));
    const ExtendPointSize unscaled = extendPointSize(wide, high, ratio);
    const ExtendPointSize scaled = scaledForDesktop(unscaled, desktopSize);
    return {scaled.wide, scaled.high, unscaled.wide, unscaled.high};
}

std::optional<WorkspaceExtendedDisplaySize> parseWorkspaceExtendedDisplaySize(const nlohmann::json& message) {
    auto width = wire::readInteger(message, "width");
    auto height = wire::readInteger(message, "height");
    // The range is checked on the 64-bit values, which makes the later narrowing to int lossless.
    auto inRange = [](const std::optional<int64_t>& side) { return side && *side >= 64 && *side <= 8192; };
    if (!inRange(width) || !inRange(height)) return std::nullopt;
    auto shape = wire::readEnum<ExtendDisplayShape>(message, "shape");
    auto size = wire::readEnum<ExtendDesktopSize>(message, "size");
    if (!shape || !size) return std::nullopt;
    return WorkspaceExtendedDisplaySize{int(*width), int(*height), *shape, *size};
}

}  // namespace velkora
