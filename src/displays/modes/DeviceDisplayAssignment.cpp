#include "displays/modes/DeviceDisplayAssignment.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "foundation/WireJSON.h"

namespace velkora {

namespace {
std::string storedKey(const std::string& peerID) { return "displayMode." + peerID; }
}  // namespace

std::optional<MirrorSourcePreference> loadMirrorSourcePreference(const nlohmann::json& record) {
    auto source = wire::readString(record, "mirrorSource");
    if (!source) return std::nullopt;
    if (*source == "automatic") return MirrorSourcePreference::automatic();
    if (*source == "display")
        if (auto uuid = wire::readString(record, "mirrorDisplayUUID")) return MirrorSourcePreference::display(*uuid);
    return std::nullopt;
}

DeviceDisplayAssignment::Stored DeviceDisplayAssignment::load(const UserDefaults& store, const std::string& peerID) {
    auto record = store.value(storedKey(peerID));
    if (!record || !record->is_object()) return {};
    return {wire::readEnum<CaptureMode>(*record, "mode"), loadMirrorSourcePreference(*record)};
}

void DeviceDisplayAssignment::save(UserDefaults& store, const std::string& peerID, std::optional<CaptureMode> mode,
                                   const std::optional<MirrorSourcePreference>& mirrorSource) {
    if (!mode && !mirrorSource) {
        store.remove(storedKey(peerID));
        return;
    }
    nlohmann::json record = nlohmann::json::object();
    if (mode) record["mode"] = rawValue(*mode);
    if (mirrorSource && mirrorSource->kind == MirrorSourcePreference::Kind::display) {
        record["mirrorSource"] = "display";
        record["mirrorDisplayUUID"] = mirrorSource->uuid;
    } else if (mirrorSource) {
        record["mirrorSource"] = "automatic";
    }
    store.set(storedKey(peerID), record);
}

bool DeviceDisplayAssignment::isEquivalent(CaptureMode mode1, const std::optional<std::string>& uuid1,
                                           CaptureMode mode2, const std::optional<std::string>& uuid2) {
    if (mode1 != mode2) return false;
    if (mode1 != CaptureMode::mirror) return true;
    return uuid1 == uuid2;
}

std::string displayModeSourceText(const DeviceDisplayAssignment& assignment) {
    std::string text = localizedTitle(assignment.mode) + " (" +
                       (assignment.modeIsDeviceChoice ? "this device's choice" : "computer default") + ")";
    if (assignment.mode == CaptureMode::mirror)
        text += std::string(" \u00B7 ") + (assignment.mirrorDisplayUUID ? "Selected display" : "Automatic display");
    return text;
}

}  // namespace velkora
