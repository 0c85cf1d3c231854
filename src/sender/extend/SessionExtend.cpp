#include "sender/extend/SessionExtend.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/session/SenderStatusSink.h"

namespace velkora {

SessionExtend::SessionExtend(const SenderSessionFacts& facts, Host& host, Collaborators collaborators, Identity identity,
                             ExtendDisplayShapePreference preference, Reach reach)
    : facts_(facts), host_(host), services_(std::move(collaborators)), identity_(std::move(identity)),
      reach_(std::move(reach)), shapePreference_(preference) {}

SessionExtend::~SessionExtend() = default;

void SessionExtend::recordShapeInForce(const ExtendDisplayShapePreference& preference,
                                       std::optional<ExtendDesktopSize> reached) {
    shapePreference_ = preference;
    reachedDesktopSize_ = reached;
}

ExtendDisplayShapePreference SessionExtend::effectiveShapePreference() const {
    ExtendDisplayShapePreference preference = shapePreference_;
    if (facts_.mode == CaptureMode::extend && host_.heldDisplay() && reachedDesktopSize_)
        preference.desktopSize = *reachedDesktopSize_;
    return preference;
}

void SessionExtend::sendShapeState() {
    if (!facts_.hello || !facts_.hello->pv || *facts_.hello->pv < 14) return;
    nlohmann::ordered_json message;
    message["type"] = "extendShapeState";
    message.update(effectiveShapePreference().wireFields());
    host_.sendControl(message);
}

void SessionExtend::publishShape(const ExtendDisplayShapePreference& preference) {
    MainActor::post([sink = services_.statusSink, preference] {
        if (sink->onExtendShapeChanged) sink->onExtendShapeChanged(preference);
    });
}

void SessionExtend::showTestPattern(uint32_t displayID) {
    if (!services_.reshowTestPatternWindow || !services_.defaults.boolean("testPattern", false)) return;
    MainActor::post([reshow = services_.reshowTestPatternWindow, displayID] { reshow(displayID); });
}

}  // namespace velkora
