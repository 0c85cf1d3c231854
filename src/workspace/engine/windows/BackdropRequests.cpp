#include "workspace/engine/windows/BackdropRequests.h"

#include <nlohmann/json.hpp>

namespace velkora {

BackdropRequests::BackdropRequests(WindowRequestHost& host, std::shared_ptr<Executor> queue)
    : host_(host), queue_(std::move(queue)) {}

void BackdropRequests::handle(const nlohmann::json& message) {
    const auto request = parseBackdropRequest(message);
    if (!request) return;
    const WorkspaceTileAssignment* tile = host_.tile(request->tileID);
    if (!tile) return;
    auto frame = host_.latestPicture(*tile);
    if (!frame) return;
    // A picture that fails still counts: the next one for the tile waits its turn all the same.
    if (!throttle_.admit(request->tileID, host_.now())) return;
    BackdropReply reply{request->tileID, tile->windowID, tile->assignmentGeneration, {}, request->req,
                        host_.tilePaused(request->tileID)};
    queue_->post([this, back = host_.wayBack(), frame = std::move(*frame), maxWidth = request->maxWidth,
                  reply = std::move(reply)]() mutable {
        const auto pixels = frame.picture();
        auto jpeg = pixels ? makeBackdrop(*pixels, frame.content, maxWidth) : std::nullopt;
        if (!jpeg) return;
        reply.jpeg = std::move(*jpeg);
        back.post([this, reply = std::move(reply)] {
            if (!host_.running()) return;
            host_.sendMessage(reply.message());
        });
    });
}

void BackdropRequests::keepOnly(const std::function<bool(const std::string& tileID)>& keep) { throttle_.keepOnly(keep); }

}  // namespace velkora
