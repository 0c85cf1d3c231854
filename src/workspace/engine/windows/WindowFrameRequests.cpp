#include "workspace/engine/windows/WindowFrameRequests.h"

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "wire/InputGestureMessages.h"
#include "workspace/engine/windows/WindowFrameSetter.h"

namespace velkora {
namespace {
constexpr double kFrameMemoryGrace = 1.5;  // seconds a fresh fill is left alone by the upkeep
}

WindowFrameRequests::WindowFrameRequests(WindowRequestHost& host, Services services)
    : host_(host),
      services_(std::move(services)),
      memory_(services_.memory ? services_.memory : WindowFrameMemory::shared()) {}

void WindowFrameRequests::handle(const nlohmann::json& message, bool control, const WindowControlCheck& current) {
    const auto request = parseWindowFrameRequest(message);
    if (!request) return;
    auto refuse = [&](WindowFrameResult result, std::optional<int32_t> pid = std::nullopt) {
        sendResult(request->op, request->window, request->req, pid, result);
    };
    if (!control) return refuse(WindowFrameResult::control);
    if (!host_.running()) return refuse(WindowFrameResult::failed);
    if (host_.missionControlOpen()) return refuse(WindowFrameResult::missionControl);
    const auto listed = host_.listed(request->window, uint64_t(request->gen));
    if (!listed) return refuse(WindowFrameResult::stale);
    const WindowCatalogEntry& window = *listed;
    if (!host_.showsWindow(request->window, window.generation)) return refuse(WindowFrameResult::stale);
    if (window.inStageStrip) return refuse(WindowFrameResult::stageStrip, window.pid);
    if (window.availability == WindowAvailability::offscreen) return refuse(WindowFrameResult::offscreen, window.pid);
    if (request->op == WindowFrameOp::restore && !memory_->holds({request->window, window.pid}))
        return refuse(WindowFrameResult::nothingToRestore, window.pid);

    const std::string op(rawValue(request->op));
    host_.log("workspace: " + op + " window " + std::to_string(request->window) + " on this computer requested by the device");
    WindowFrameSetter::Desktop desktop{services_.windows, services_.windowFrames, services_.settleWait, services_.uptime};
    WindowFrameSetter::Request change{request->op, request->window, window.pid, window.title, current};
    auto finish = [this, back = host_.wayBack(), op = request->op, id = request->window, req = request->req,
                   pid = window.pid](WindowFrameResult result) {
        back.postUnlessStopped([this, op, id, req, pid, result] {
            sendResult(op, id, req, pid, result);
            host_.followUpListings();
            host_.sendStateNow();
        });
    };
    WindowFrameSetter::request(std::move(desktop), services_.frameQueue, std::move(change), memory_, services_.log,
                               std::move(finish));
}

void WindowFrameRequests::sendResult(WindowFrameOp op, uint32_t window, std::optional<int64_t> req,
                                     std::optional<int32_t> pid, WindowFrameResult result) {
    WindowFrameReply reply;
    reply.op = op;
    reply.windowID = window;
    reply.req = req;
    reply.result = result;
    reply.restorable = pid && restorable(window, *pid);
    host_.sendMessage(reply.message());
}

bool WindowFrameRequests::restorable(uint32_t window, int32_t pid) const { return memory_->holds({window, pid}); }

void WindowFrameRequests::prune(const WindowCatalogSnapshot& snapshot) {
    if (memory_->empty() || !snapshot.existing) return;
    std::map<WindowFrameMemoryKey, WorkspaceRect> current;
    for (const auto& entry : snapshot.windows)
        if (entry.availability == WindowAvailability::visible && !entry.inStageStrip)
            current.emplace(WindowFrameMemoryKey{entry.windowID, entry.pid}, entry.frame);
    std::set<WindowFrameMemoryKey> live;
    for (const auto& [window, pid] : *snapshot.existing) live.insert({window, pid});
    memory_->prune(live, current, snapshot.takenAt, kFrameMemoryGrace);
}

}  // namespace velkora
