#include "wire/StreamStateMessages.h"

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

int64_t integerOr(const nlohmann::json& object, std::string_view key, int64_t fallback) {
    return wire::readInteger(object, key).value_or(fallback);
}

}  // namespace

std::optional<MirrorDisplayEntry> MirrorDisplayEntry::parse(const nlohmann::json& object) {
    auto uuid = wire::readString(object, "uuid");
    auto name = wire::readString(object, "name");
    if (!uuid || uuid->empty() || !name) return std::nullopt;
    MirrorDisplayEntry entry;
    entry.uuid = std::move(*uuid);
    entry.name = std::move(*name);
    entry.isMain = wire::readBoolean(object, "isMain").value_or(false);
    entry.logicalWidth = integerOr(object, "logicalWidth", 0);
    entry.logicalHeight = integerOr(object, "logicalHeight", 0);
    entry.pixelWidth = integerOr(object, "pixelWidth", 0);
    entry.pixelHeight = integerOr(object, "pixelHeight", 0);
    entry.likelyVirtual = wire::readBoolean(object, "likelyVirtual").value_or(false);
    if (auto id = wire::readInteger(object, "displayID"); id && *id >= 0 && *id <= UINT32_MAX)
        entry.displayID = static_cast<uint32_t>(*id);
    return entry;
}

std::optional<MirrorDisplayStateUpdate> MirrorDisplayStateUpdate::parse(const nlohmann::json& message) {
    if (!wire::hasType(message, "mirrorDisplayState")) return std::nullopt;
    MirrorDisplayStateUpdate update;
    update.selectedUUID = wire::readString(message, "selectedUUID");
    if (const auto* displays = wire::member(message, "displays"); displays && displays->is_array()) {
        for (const auto& element : *displays) {
            if (!element.is_object()) continue;
            if (auto entry = MirrorDisplayEntry::parse(element)) update.displays.push_back(std::move(*entry));
        }
    }
    return update;
}

const std::vector<int64_t>& MaxFPSStateUpdate::defaultTiers() {
    static const std::vector<int64_t> tiers{1, 5, 10, 24, 30, 60, 120};
    return tiers;
}

nlohmann::ordered_json MaxFPSStateUpdate::encode() const {
    nlohmann::ordered_json body;
    body["enabled"] = preference.enabled;
    body["maxFPS"] = preference.maxFPS;
    body["availableTiers"] = availableTiers;
    body["encoderSafeFPS"] = encoderSafeFPS;
    body["requestedFPS"] = requestedFPS;
    body["effectiveFPS"] = effectiveFPS;
    body["reason"] = reason;
    return body;
}

std::optional<MaxFPSStateUpdate> MaxFPSStateUpdate::parse(const nlohmann::json& message) {
    if (!wire::hasType(message, "maxFPSState")) return std::nullopt;
    auto enabled = wire::readBoolean(message, "enabled");
    auto maxFPS = wire::readInteger(message, "maxFPS");
    auto encoderSafe = wire::readInteger(message, "encoderSafeFPS");
    auto requested = wire::readInteger(message, "requestedFPS");
    auto effective = wire::readInteger(message, "effectiveFPS");
    auto reason = wire::readString(message, "reason");
    if (!enabled || !maxFPS || *maxFPS <= 0 || !encoderSafe || !requested || !effective || !reason)
        return std::nullopt;
    MaxFPSStateUpdate update{{*enabled, *maxFPS}, defaultTiers(), *encoderSafe, *requested, *effective, *reason};
    if (const auto* tiers = wire::member(message, "availableTiers"); tiers && tiers->is_array()) {
        std::vector<int64_t> read;
        bool allIntegers = true;
        for (const auto& tier : *tiers) {
            auto value = wire::integerValue(tier);
            if (!value) {
                allIntegers = false;
                break;
            }
            read.push_back(*value);
        }
        if (allIntegers) update.availableTiers = std::move(read);
    }
    return update;
}

void ReceiverMaxFPSPreference::save(UserDefaults& defaults, const std::string& peerID) const {
    defaults.set("receiverMaxFPS." + peerID, nlohmann::json(toJSON()));
}

std::optional<ReceiverMaxFPSPreference> ReceiverMaxFPSPreference::load(const UserDefaults& defaults,
                                                                       const std::string& peerID) {
    const auto stored = defaults.value("receiverMaxFPS." + peerID);
    return stored ? parse(*stored) : std::nullopt;
}

nlohmann::ordered_json ReceiverMaxFPSPreference::toJSON() const {
    nlohmann::ordered_json object;
    object["enabled"] = enabled;
    object["maxFPS"] = maxFPS;
    return object;
}

std::optional<ReceiverMaxFPSPreference> ReceiverMaxFPSPreference::parse(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto enabled = object.find("enabled");
    auto maxFPS = object.find("maxFPS");
    if (enabled == object.end() || !enabled->is_boolean() || maxFPS == object.end() || !maxFPS->is_number_integer())
        return std::nullopt;
    if (maxFPS->is_number_unsigned() && maxFPS->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    if (maxFPS->get<int64_t>() < 1) return std::nullopt;
    return ReceiverMaxFPSPreference{enabled->get<bool>(), maxFPS->get<int64_t>()};
}

nlohmann::ordered_json makeStreamCodecStateMessage(StreamCodec codec, const std::string& reason) {
    nlohmann::ordered_json message;
    message["type"] = "streamCodecState";
    message["codec"] = rawValue(codec);
    message["reason"] = reason;
    return message;
}

std::optional<StreamCodecState> parseStreamCodecStateMessage(const nlohmann::json& message) {
    if (!wire::hasType(message, "streamCodecState")) return std::nullopt;
    auto codecText = wire::readString(message, "codec");
    auto codec = codecText ? enumFromRaw<StreamCodec>(*codecText) : std::nullopt;
    if (!codec) return std::nullopt;
    return StreamCodecState{*codec, wire::readString(message, "reason").value_or("")};
}

std::optional<VideoState> parseVideoStateMessage(const nlohmann::json& message) {
    if (!wire::hasType(message, "videoState")) return std::nullopt;
    auto enabled = wire::readBoolean(message, "enabled");
    if (!enabled) return std::nullopt;
    VideoState state{*enabled, std::nullopt};
    auto width = wire::readInteger(message, "width");
    auto height = wire::readInteger(message, "height");
    if (width && height && *width > 0 && *height > 0) state.size = VideoState::Size{*width, *height};
    return state;
}

std::optional<bool> parseAudioState(const nlohmann::json& message) {
    if (!wire::hasType(message, "audioState")) return std::nullopt;
    return wire::readBoolean(message, "enabled");
}

bool DisplayModeRequestState::begin(ReceiverDisplayMode mode, bool windowModeActive) {
    if (pendingMode) return false;
    if (!windowModeActive && confirmedMode == mode) return false;
    pendingMode = mode;
    pendingGeneration += 1;
    return true;
}

void DisplayModeRequestState::confirm(ReceiverDisplayMode mode) {
    confirmedMode = mode;
    pendingMode.reset();
}

void DisplayModeRequestState::expire(int64_t generation) {
    if (pendingMode && generation == pendingGeneration) pendingMode.reset();
}

void DisplayModeRequestState::reset() {
    confirmedMode.reset();
    pendingMode.reset();
}

}  // namespace velkora
