// How each tile's stream stands: a stream with no first frame 4 s after its start is replaced, one the
// display server keeps suspended reads "paused", and while the window overview is open every tile
// without pictures or with a suspended stream reads "paused" and nothing is restarted. A stream kept
// suspended 2 s while its window is plainly shown gets one fresh stream per window state.
#include <algorithm>

#include "workspace/engine/TileCaptureBudget.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {

constexpr double kStallSeconds = 4.0;
constexpr double kPausedOnStageSeconds = 2.0;

enum class Verdict : uint8_t { nothing, live, paused, stalled, pausedOnStage };

std::string integer(double value) { return std::to_string(int64_t(value)); }

}  // namespace

std::string WindowWorkspaceEngine::pauseSignature(uint32_t windowID) const {
    const auto listed = catalog_.find(windowID);
    if (listed == catalog_.end()) return "gone false false 0,0 0x0";
    const WindowCatalogEntry& entry = listed->second;
    const WorkspaceRect& f = entry.frame;
    return std::string(entry.availability == WindowAvailability::visible ? "visible" : "offscreen") + " " +
           (entry.inStageStrip ? "true" : "false") + " " + (entry.isActive ? "true" : "false") + " " + integer(f.x) + "," +
           integer(f.y) + " " + integer(f.width) + "x" + integer(f.height);
}

void WindowWorkspaceEngine::checkTileHealth() {
    const double at = now();
    bool changed = false;
    for (const auto& tile : assignments_) {
        const auto found = captures_.find(tile.tileID);
        if (found == captures_.end() || found->second->assignmentGeneration() != tile.assignmentGeneration) continue;
        const std::shared_ptr<WindowTileCapture> capture = found->second;
        const auto health = capture->health();
        const auto record = recovery_.find(tile.tileID);
        const bool suspended = record != recovery_.end() && record->second.suspendedSince.has_value();
        const bool framed = health.firstCompleteAt.has_value();
        bool onStage = true;
        if (!tile.displayID) {
            const auto listed = catalog_.find(tile.windowID);
            onStage = listed != catalog_.end() && listed->second.availability == WindowAvailability::visible &&
                      !listed->second.inStageStrip;
        }
        Verdict verdict = Verdict::nothing;
        if (missionControlOpen_) verdict = !suspended && framed ? Verdict::live : Verdict::paused;
        else if (!suspended) verdict = framed ? Verdict::live : at - health.startedAt >= kStallSeconds ? Verdict::stalled : Verdict::nothing;
        else if (onStage && at - *record->second.suspendedSince >= kPausedOnStageSeconds) verdict = Verdict::pausedOnStage;
        else verdict = Verdict::paused;

        std::string& state = tileState_[tile.tileID];
        switch (verdict) {
        case Verdict::nothing: break;
        case Verdict::live:
            if (state != "live" && state != "offscreen" && state != "closed" && capture->latest()) {
                state = "live";
                changed = true;
            }
            break;
        case Verdict::paused:
            // A window the listing shows minimised or closed reads so, not as a stream held up.
            if (state != "paused" && state != "offscreen" && state != "closed") {
                state = "paused";
                changed = true;
            }
            break;
        case Verdict::stalled:
            log("workspace: tile=" + tile.tileID + " stalled (status=" +
                (health.lastStatus ? std::to_string(int(*health.lastStatus)) : std::string("none")) +
                " frames=" + std::to_string(health.completeFrames) + " after " + integer(at - health.startedAt) + " s)");
            dropCapture(tile.tileID);
            restartTileCapture(tile.tileID, "stalled");
            changed = true;
            break;
        case Verdict::pausedOnStage: {
            const std::string signature = pauseSignature(tile.windowID);
            if (record->second.pauseRestartSignature == signature) {
                if (state != "paused") {
                    log("workspace: tile=" + tile.tileID + " stays paused: macOS keeps window " + std::to_string(tile.windowID) +
                        " paused; resumes when it changes or sends frames");
                    state = "paused";
                    changed = true;
                }
                break;
            }
            log("workspace: tile=" + tile.tileID + " paused by macOS though on the stage: one fresh stream (" + signature + ")");
            record->second.pauseRestartSignature = signature;
            dropCapture(tile.tileID);
            restartTileCapture(tile.tileID, "paused on stage");
            changed = true;
            break;
        }
        }
    }
    if (changed) {
        markDirty();
        sendWorkspaceState(false);
    }
}

void WindowWorkspaceEngine::captureStatusChanged(const std::string& tileID, const std::shared_ptr<WindowTileCapture>& capture,
                                                 WindowFrameStatus status) {
    const auto found = captures_.find(tileID);
    if (found == captures_.end() || found->second != capture) return;
    if (status == WindowFrameStatus::suspended) {
        auto record = recovery_.find(tileID);
        if (record == recovery_.end() || !record->second.suspendedSince) {
            log("workspace: tile=" + tileID + " window=" + std::to_string(capture->windowID()) +
                " paused by macOS (suspended; Stage Manager strip or hidden)");
            if (record == recovery_.end())
                record = recovery_.emplace(tileID, TileCaptureRecovery::fresh(capture->assignmentGeneration())).first;
            record->second.suspendedSince = now();
        }
    } else if (auto record = recovery_.find(tileID); record != recovery_.end()) {
        record->second.suspendedSince.reset();
    }
    checkTileHealth();
}

}  // namespace velkora
