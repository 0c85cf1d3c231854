/*
 * Turns the stored preferences into one plain settings value, and answers what a new session gets
 * from it. Loading starts every read afresh from the store and gives each key its own fallback, so
 * one unreadable entry does not spoil the others. Text choices go through small name tables that
 * also supply the text when a setting is written back. The effective getters then filter the
 * loaded choices by streaming mode without altering them.
 */
#include "devices/settings/SenderRoleSettings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

// In these four tables a text's position is its enumerator's numeric value, because the code casts
// both ways between the two. Reordering an enum or a table without the other would make stored
// texts load as different choices.
constexpr std::array<std::string_view, 5> kFrameRateRaw{"auto", "fps30", "fps60", "fps90", "fps120"};
constexpr std::array<std::string_view, 3> kPriorityRaw{"auto", "preferFPS", "preferLatency"};
constexpr std::array<std::string_view, 2> kStreamingModeRaw{"automatic", "custom"};
constexpr std::array<std::string_view, 3> kModeRaw{"mirror", "extend", "window"};

// The case whose raw value is exactly `text`, or none.
template <class E, size_t N>
std::optional<E> caseNamed(const std::array<std::string_view, N>& raw, const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // The match is exact, including letter case: "fps60" is at index 2 and gives fps60, while
    // "FPS60" gives none and leaves the caller to pick its fallback.
    for (size_t i = 0; i < N; ++i)
        if (raw[i] == *text) return static_cast<E>(i);
    return std::nullopt;
}

// The characters pass through unsigned char because std::tolower is undefined for negative values,
// which a plain char can hold for non-ASCII bytes.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Searches by comparing each shape's own raw text, so a shape left out of this list could be
// written but would not be recognised when read back.
std::optional<ExtendDisplayShape> shapeNamed(const std::string& text) {
    for (auto shape : {ExtendDisplayShape::automatic, ExtendDisplayShape::r16x10, ExtendDisplayShape::r16x9,
                       ExtendDisplayShape::r3x2, ExtendDisplayShape::r4x3, ExtendDisplayShape::r5x4,
                       ExtendDisplayShape::r21x9, ExtendDisplayShape::r32x9, ExtendDisplayShape::r1x1})
        if (rawValue(shape) == text) return shape;
    return std::nullopt;
}

// Adds to what the set already holds. A missing or non-array value adds nothing, and an item that
// is not a string is skipped while the rest are still taken.
void insertStrings(const std::optional<nlohmann::json>& array, std::set<std::string>& into) {
    if (!array || !array->is_array()) return;
    for (const auto& item : *array)
        if (item.is_string()) into.insert(item.get<std::string>());
}

}  // namespace

std::string_view rawValue(CustomFrameRateSelection selection) { return kFrameRateRaw[static_cast<size_t>(selection)]; }

// None means that no fixed rate was chosen, which is different from a rate of zero.
std::optional<int> framesPerSecond(CustomFrameRateSelection selection) {
    switch (selection) {
        case CustomFrameRateSelection::automatic: return std::nullopt;
        case CustomFrameRateSelection::fps30: return 30;
        case CustomFrameRateSelection::fps60: return 60;
        case CustomFrameRateSelection::fps90: return 90;
        case CustomFrameRateSelection::fps120: return 120;
    }
    return std::nullopt;
}

std::string_view settingsRawValue(StreamingPriority priority) { return kPriorityRaw[static_cast<size_t>(priority)]; }
std::string_view settingsRawValue(StreamingMode mode) { return kStreamingModeRaw[static_cast<size_t>(mode)]; }
std::string_view settingsRawValue(CaptureMode mode) { return kModeRaw[static_cast<size_t>(mode)]; }

bool storedBoolConverting(const UserDefaults& defaults, const std::string& key, bool fallback) {
    auto value = defaults.value(key);
    // The fallback serves only an absent key. A stored "no" reads as false even where the fallback
    // is true.
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        // Only letter case is evened out, so "YES" is true, but " yes" with a leading space is
        // false.
        std::string text = lowercase(value->get<std::string>());
        return text == "true" || text == "yes" || text == "1";
    }
    return false;
}

std::map<std::string, std::string> loadInstallIDByUDID(const UserDefaults& defaults) {
    auto value = defaults.value("installIDByUDID");
    std::map<std::string, std::string> map;
    if (!value || !value->is_object()) return map;
    for (const auto& [udid, installID] : value->items()) {
        // One value of the wrong kind discards the whole map, including pairs already copied:
        // {"a": "x", "b": 5} loads as empty, not as {"a": "x"}.
        if (!installID.is_string()) return {};
        map[udid] = installID.get<std::string>();
    }
    return map;
}

// Merges three sources into one set, so duplicates collapse. An identifier is missing from the
// result only when none of the three supplies it; dropping it from one list is not enough while
// another still has it.
std::set<std::string> loadKnownReceiverIdentifiers(const UserDefaults& defaults) {
    std::set<std::string> known;
    insertStrings(defaults.value("knownReceiverIdentifiers"), known);
    insertStrings(defaults.value("wifiRemembered"), known);
    for (const auto& [udid, installID] : loadInstallIDByUDID(defaults)) known.insert("install:" + installID);
    return known;
}

ExtendDisplayShapePreference loadExtendShapeDefault(const UserDefaults& defaults) {
    auto value = defaults.value("extendShapeDefault");
    if (!value || !value->is_object()) return {};
    auto shape = value->find("shape");
    // The shape decides whether the entry counts at all. Without a known one, the other two fields
    // are ignored and the defaults are returned.
    if (shape == value->end() || !shape->is_string()) return {};
    auto named = shapeNamed(shape->get<std::string>());
    if (!named) return {};
    ExtendDisplayShapePreference preference;
    preference.shape = *named;
    auto full = value->find("useFullDisplay");
    // Needs a real JSON boolean: a stored 1 reads as false here, unlike in storedBoolConverting.
    // The end check must come first, since the iterator may not be dereferenced otherwise.
    preference.useFullDisplay = full != value->end() && full->is_boolean() && full->get<bool>();
    auto size = value->find("desktopSize");
    if (size != value->end() && size->is_string()) {
        std::string text = size->get<std::string>();
        // An unknown size text matches no candidate and leaves the preference's default size,
        // while the shape read above is kept.
        for (auto candidate : {ExtendDesktopSize::standard, ExtendDesktopSize::larger, ExtendDesktopSize::largest})
            if (rawValue(candidate) == text) preference.desktopSize = candidate;
    }
    return preference;
}

SenderRoleSettings SenderRoleSettings::load(const UserDefaults& defaults) {
    SenderRoleSettings s;
    s.keepHostAvailableRequested = storedBoolConverting(defaults, "keepMacAvailable", false);
    s.videoEnabled = storedBoolConverting(defaults, "videoEnabled", true);
    s.mode = caseNamed<CaptureMode>(kModeRaw, defaults.optionalString("mode")).value_or(CaptureMode::mirror);
    // Must follow both reads above, since it overrides the mode by the video setting. With
    // "extend" stored and video stored as off, the loaded mode is mirror; the stored text is not
    // rewritten.
    if (defaults.contains("videoEnabled") && !s.videoEnabled) s.mode = CaptureMode::mirror;
    s.quality = streamQualityFromRaw(defaults.string("quality", "")).value_or(StreamQuality::best);
    auto profile = defaults.optionalString("streamingProfile");
    // An empty optional equals neither text, so an absent profile and an unknown one both become
    // performance.
    s.streamingProfile = profile == "efficiency" ? StreamingProfile::efficiency
                         : profile == "custom"   ? StreamingProfile::custom
                                                 : StreamingProfile::performance;
    s.customFrameRate = caseNamed<CustomFrameRateSelection>(kFrameRateRaw, defaults.optionalString("customFrameRate"))
                            .value_or(CustomFrameRateSelection::automatic);
    s.streamingPriority = caseNamed<StreamingPriority>(kPriorityRaw, defaults.optionalString("streamingPriority"))
                              .value_or(StreamingPriority::balanced);
    s.codecPreference = codecPreferenceFromRaw(defaults.string("codecPreference", "")).value_or(CodecPreference::automatic);
    s.streamingMode = caseNamed<StreamingMode>(kStreamingModeRaw, defaults.optionalString("streamingMode"))
                          .value_or(StreamingMode::automatic);
    s.adaptiveAutomaticBeta = storedBoolConverting(defaults, "adaptiveAutomaticBeta", false);
    s.extendShapeDefault = loadExtendShapeDefault(defaults);
    s.mirrorDisplayUUID = defaults.optionalString("mirrorDisplayUUID");
    // These two read a stored value of another kind as absent.
    s.automaticallyAllowConnections = defaults.boolean("incomingSessionAutomaticallyAllow", true);
    s.allowInput = defaults.boolean("allowInput", true);
    s.knownReceiverIdentifiers = loadKnownReceiverIdentifiers(defaults);
    s.installIDByUDID = loadInstallIDByUDID(defaults);
    s.autoConnectEnabled = storedBoolConverting(defaults, "autostart", true);
    s.autoReconnectEnabled = storedBoolConverting(defaults, "autoReconnectEnabled", true);
    return s;
}

// Takes the choices as stored, not the effective ones, so two snapshots can differ even while
// automatic mode hides the difference. The values follow the field order of
// StreamingRestartSettings.
StreamingRestartSettings SenderRoleSettings::restartSettings() const {
    return StreamingRestartSettings{streamingMode, streamingProfile, customFrameRate, streamingPriority, codecPreference, quality};
}

// The stored profile survives automatic mode: with efficiency stored, automatic gives performance,
// and going back to custom gives efficiency again.
StreamingProfile SenderRoleSettings::effectiveStreamingProfile() const {
    return streamingMode == StreamingMode::custom ? streamingProfile : StreamingProfile::performance;
}

// A rate applies only when both the mode and the profile are custom. Even then the result is none
// if the rate selection is automatic.
std::optional<int> SenderRoleSettings::effectiveCustomFPS() const {
    if (streamingMode != StreamingMode::custom || streamingProfile != StreamingProfile::custom) return std::nullopt;
    return framesPerSecond(customFrameRate);
}

StreamingPriority SenderRoleSettings::effectiveStreamingPriority() const {
    return streamingMode == StreamingMode::custom ? streamingPriority : StreamingPriority::balanced;
}

CodecPreference SenderRoleSettings::effectiveCodecPreference() const {
    return streamingMode == StreamingMode::custom ? codecPreference : CodecPreference::automatic;
}

StreamQuality SenderRoleSettings::effectiveQuality() const {
    return streamingMode == StreamingMode::custom ? quality : StreamQuality::best;
}

}  // namespace velkora
