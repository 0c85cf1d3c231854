#include "sender/input/InputGates.h"

#include <cstdint>

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

bool isTrue(const nlohmann::json& message, const char* key) {
    if (!message.is_object()) return false;
    auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

std::optional<bool> boolean(const nlohmann::json& message, const char* key) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find(key);
    if (it == message.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

bool grantHeld(const InputGateFacts& facts) { return facts.allowInput && facts.admitted && facts.holdsInputGrant; }

}  // namespace

bool isInputLive(const InputGateFacts& facts) {
    const bool capturing =
        facts.phase == CaptureLifecyclePhase::running || facts.phase == CaptureLifecyclePhase::recovering;
    return grantHeld(facts) && capturing && facts.privacyUnlocked;
}

bool acceptsKeyboardInput(const InputGateFacts& facts) {
    return grantHeld(facts) && facts.phase == CaptureLifecyclePhase::running;
}

bool usesTrackpadPoints(const InputGateFacts& facts, const nlohmann::json& message) {
    return facts.helloPV && *facts.helloPV > 22 && isTrue(message, "trackpadPoints");
}

bool usesDesktopTrackpad(const InputGateFacts& facts, const nlohmann::json& message, bool windowControlAllowed) {
    if (!facts.privacyUnlocked) return false;
    const bool points = usesTrackpadPoints(facts, message);
    const bool windowVideo = facts.videoEnabled && facts.mode == CaptureMode::window;
    if (isTrue(message, "workspaceTrackpad")) {
        if (!points && !isTrue(message, "scrollAtCursor")) return false;
        if (!windowVideo) return false;
        return facts.helloWS && *facts.helloWS > 0 && windowControlAllowed;
    }
    if (!points || windowVideo) return false;
    if (facts.videoEnabled)
        if (auto confined = boolean(message, "confined")) return !*confined;
    return true;
}

bool isWindowControlAllowed(const WindowControlFacts& facts) {
    return facts.admittedOnGeneration && facts.inputLive && facts.allowWindowStreaming && facts.onConsole &&
           !facts.ownerCheckRunning;
}

std::optional<nlohmann::ordered_json> windowFrameRefusal(const nlohmann::json& request, WindowFrameResult result) {
    // A refusal answers a request it can read: "fill" or "restore", a window number, and a request
    // number when one is given at all (one the device could not match its answer to gets none).
    auto op = wire::readEnum<WindowFrameOp>(request, "op");
    auto window = wire::readInteger(request, "window");
    if (!op || !window || *window < 0 || *window > int64_t(UINT32_MAX)) return std::nullopt;
    auto req = wire::readInteger(request, "req");
    if (!req && request.is_object() && request.contains("req")) return std::nullopt;
    WindowFrameReply reply;
    reply.op = *op;
    reply.windowID = uint32_t(*window);
    reply.req = req;
    reply.result = result;
    reply.restorable = false;
    return reply.message();
}

}  // namespace velkora
