// The workspace engine's backdrops: on the device's "workspaceBackdropRequest" a still of a tile's window
// from the newest frame its capture holds, scaled and encoded off the engine's queue and sent back as
// "workspaceBackdrop". There is no error reply: a request that cannot be served ends without a message.
#include <algorithm>

#include "workspace/engine/WindowBackdrops.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {

void WindowWorkspaceEngine::handleBackdropRequest(const nlohmann::json& message) {
    const auto request = parseBackdropRequest(message);
    if (!request) return;
    const auto tile = std::find_if(assignments_.begin(), assignments_.end(),
                                   [&](const WorkspaceTileAssignment& t) { return t.tileID == request->tileID; });
    if (tile == assignments_.end()) return;
    auto frame = captureSet_.latest(request->tileID, tile->assignmentGeneration);
    if (!frame) return;
    // A picture that fails still counts: the next one for the tile waits its turn all the same.
    if (!backdropThrottle_.admit(request->tileID, now())) return;
    const auto state = tileState_.find(request->tileID);
    BackdropReply reply{request->tileID, tile->windowID, tile->assignmentGeneration, {}, request->req,
                        state != tileState_.end() && state->second == "paused"};
    auto queue = services_.backdropQueue ? services_.backdropQueue : sharedBackdropQueue();
    queue->post([weak = weak_from_this(), frame = std::move(*frame), maxWidth = request->maxWidth,
                 reply = std::move(reply)]() mutable {
        const auto pixels = frame.picture();
        auto jpeg = pixels ? makeBackdrop(*pixels, frame.content, maxWidth) : std::nullopt;
        if (!jpeg) return;
        reply.jpeg = std::move(*jpeg);
        if (auto engine = weak.lock())
            engine->post([reply = std::move(reply)](WindowWorkspaceEngine& engine) { engine.sendBackdrop(reply); });
    });
}

void WindowWorkspaceEngine::sendBackdrop(const BackdropReply& reply) {
    if (!running_) return;
    sendMessage(reply.message());
}

}  // namespace velkora
