// The workspace engine's window frames: a tile's window filled to its monitor and put back on the
// device's "windowFrame", and the upkeep of what fills remember.
#include <algorithm>

#include "wire/InputGestureMessages.h"
#include "workspace/engine/WindowFrameSetter.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {
constexpr double kFrameMemoryGrace = 1.5;  // seconds a fresh fill is left alone by the upkeep
}

std::shared_ptr<WindowFrameMemory> WindowWorkspaceEngine::frameMemory() const {
    return services_.frameMemory ? services_.frameMemory : WindowFrameMemory::shared();
}

void WindowWorkspaceEngine::windowFrame(const nlohmann::json& message, bool control, const CurrencyCheck& current) {
    const auto request = parseWindowFrameRequest(message);
    if (!request) return;
    auto refuse = [&](WindowFrameResult result, std::optional<int32_t> pid = std::nullopt) {
        sendWindowFrameResult(request->op, request->window, request->req, pid, result);
    };
    if (!control) return refuse(WindowFrameResult::control);
    if (!running_) return refuse(WindowFrameResult::failed);
    if (missionControlOpen_) return refuse(WindowFrameResult::missionControl);
    const auto listed = catalog_.find(request->window);
    if (listed == catalog_.end() || listed->second.generation != uint64_t(request->gen))
        return refuse(WindowFrameResult::stale);
    const WindowCatalogEntry& window = listed->second;
    const bool shown = std::any_of(assignments_.begin(), assignments_.end(), [&](const WorkspaceTileAssignment& tile) {
        return tile.isWindowTile() && tile.windowID == request->window && tile.windowGeneration == window.generation;
    });
    if (!shown) return refuse(WindowFrameResult::stale);
    if (window.inStageStrip) return refuse(WindowFrameResult::stageStrip, window.pid);
    if (window.availability == WindowAvailability::offscreen) return refuse(WindowFrameResult::offscreen, window.pid);
    const auto memory = frameMemory();
    if (request->op == WindowFrameOp::restore && !memory->holds({request->window, window.pid}))
        return refuse(WindowFrameResult::nothingToRestore, window.pid);

    const std::string op(rawValue(request->op));
    log("workspace: " + op + " window " + std::to_string(request->window) + " on Mac requested by the device");
    WindowFrameSetter::Desktop desktop{services_.windows, services_.windowFrames, services_.frameSettleWait,
                                       [queue = queue_] { return queue->uptimeSeconds(); }};
    WindowFrameSetter::Request change{request->op, request->window, window.pid, window.title, current};
    auto finish = [weak = weak_from_this(), queue = queue_, op = request->op, id = request->window, req = request->req,
                   pid = window.pid](WindowFrameResult result) {
        queue->post([weak, op, id, req, pid, result] {
            auto engine = weak.lock();
            if (!engine || engine->stopped_) return;
            engine->sendWindowFrameResult(op, id, req, pid, result);
            engine->scheduleFollowUpRefreshes();
            engine->sendWorkspaceState(true);
        });
    };
    WindowFrameSetter::request(std::move(desktop), services_.frameQueue ? services_.frameQueue : WindowFrameSetter::sharedQueue(),
                               std::move(change), memory, services_.log, std::move(finish));
}

void WindowWorkspaceEngine::sendWindowFrameResult(WindowFrameOp op, uint32_t window, std::optional<int64_t> req,
                                                  std::optional<int32_t> pid, WindowFrameResult result) {
    WindowFrameReply reply;
    reply.op = op;
    reply.windowID = window;
    reply.req = req;
    reply.result = result;
    reply.restorable = pid && frameMemory()->holds({window, *pid});
    sendMessage(reply.message());
}

void WindowWorkspaceEngine::pruneFrameMemory(const WindowCatalogSnapshot& snapshot) {
    const auto memory = frameMemory();
    if (memory->empty() || !snapshot.existing) return;
    std::map<WindowFrameMemoryKey, WorkspaceRect> current;
    for (const auto& entry : snapshot.windows)
        if (entry.availability == WindowAvailability::visible && !entry.inStageStrip)
            current.emplace(WindowFrameMemoryKey{entry.windowID, entry.pid}, entry.frame);
    std::set<WindowFrameMemoryKey> live;
    for (const auto& [window, pid] : *snapshot.existing) live.insert({window, pid});
    memory->prune(live, current, snapshot.takenAt, kFrameMemoryGrace);
}

}  // namespace velkora
