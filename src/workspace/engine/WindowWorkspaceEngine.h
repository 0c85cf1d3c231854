#pragma once
// The Mac-side workspace engine as the sender session drives it. Its work runs on its own serial queue
// ("drox.workspace.engine"); its input-targeting state sits behind `inputLock` so that pointer questions
// are answered at once from any queue. Six entry points copy their arguments into a job posted to the
// queue (the caller never waits); two run synchronously under the input lock. What the jobs do beyond
// the engine's own bookkeeping belongs to the workspace subsystem, which plugs it in as `Work`. The
// session that builds an engine gives it its construction values and installs the callbacks through
// which the engine hands back composed frames, control messages and the wish to let go of held input.
// In Window mode the session's input injector maps device input through the engine (`InputTargetMapper`).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "input/InputTargetMapper.h"
#include "foundation/PixelBuffer.h"
#include "workspace/engine/WindowAudioSources.h"
#include "workspace/layout/TileContentTransform.h"

namespace velkora {

class WindowWorkspaceEngine : public std::enable_shared_from_this<WindowWorkspaceEngine>, public InputTargetMapper {
public:
    static constexpr const char* kQueueLabel = "drox.workspace.engine";

    // Asked later by a job: is the request's session, at the generation current when the request
    // arrived, still the live one allowed to control windows?
    using CurrencyCheck = std::function<bool()>;

    // A tile of the canvas as pointer targeting sees it: where its window lies on this computer and how
    // its picture is placed into its tile on the canvas (the same transform the compositor draws with).
    struct InputTile {
        uint64_t id = 0;
        WorkspaceRect hostFrame;         // global display coordinates
        TileContentTransform placement;  // the tile in canvas coordinates, the window's size as source
        std::string word;                // passed on to the sender's cursor report
    };
    struct CursorMapping {
        double x = 0, y = 0;  // position on the canvas
        double scale = 1;     // canvas size of one Mac point in the tile under the cursor
        uint64_t tileID = 0;
        std::string word;
        bool operator==(const CursorMapping&) const = default;
    };

    struct Work {
        std::function<void(const nlohmann::json& message, bool control, const CurrencyCheck& current)> windowFrameRequest;
        std::function<void(const std::string& type, const nlohmann::json& message, bool inputLive,
                           const CurrencyCheck& current)> request;
        std::function<void(bool paused)> pausedChanged;  // stop or restart timers and captures
        std::function<void()> started;                    // begin composing
        std::function<void()> stopped;                    // stop for good
        std::function<void()> recompose;                  // compose one frame now

        // Where device input lands among the workspace's windows. Called at once from the injector's
        // thread under the engine's input lock (which is recursive, so these may use the engine's other
        // locked operations). Without them no pointer event finds a window, no key is delivered and
        // scrolls pass unchanged.
        struct Targeting {
            std::function<std::optional<Point>(const PointerEvent& event)> targetPointer;
            std::function<bool()> checkKeyboardTarget;
            std::function<Point(double dx, double dy)> mapScrollDelta;
            std::function<std::optional<Point>(double x, double y)> mapProbePoint;
            std::function<void()> clearPointerTarget;
        } targeting;
    };

    // What the session sets when it builds an engine; fixed for the engine's life.
    struct Configuration {
        std::string hostID;
        double canvasWidth = 0, canvasHeight = 0;
        int streamFPS = 1;  // at least 1
        bool allowFloats = false;
    };
    // How the engine reaches its session; each may be called on the engine's queue at any time and is
    // installed once, before `start`.
    struct Callbacks {
        std::function<void(const PixelBuffer& frame)> deliverFrame;
        std::function<void(const nlohmann::ordered_json& message)> sendMessage;
        std::function<void()> releaseHeldInput;
        // Whose sound the workspace streams changed (the programs of the windows it shows now).
        std::function<void(const WindowAudioSources& sources)> audioSourcesChanged;
    };

    // `queue` runs the engine's jobs and must outlive them (the program passes a SerialQueue labelled
    // kQueueLabel); its clock gives the system uptime.
    static std::shared_ptr<WindowWorkspaceEngine> create(Scheduler& queue, Work work);
    // An engine that owns its queue and starts with `configuration`; `makeWork` builds its work once the
    // engine exists, so the work may hold it (weakly) and hand frames back through `deliverFrame`.
    static std::shared_ptr<WindowWorkspaceEngine> create(std::shared_ptr<Scheduler> queue, Configuration configuration,
                                                         const std::function<Work(WindowWorkspaceEngine&)>& makeWork);

    const Configuration& configuration() const { return configuration_; }
    Scheduler& queue() const { return queue_; }
    void setCallbacks(Callbacks callbacks);
    // The work's way back to the session: each goes to the installed callback, if any.
    void deliverFrame(const PixelBuffer& frame) const;
    void sendMessage(const nlohmann::ordered_json& message) const;
    void releaseHeldInput() const;
    void reportAudioSources(const WindowAudioSources& sources) const;

    // Device pointer input drives the workspace's pointer (the device is in trackpad mode). Under inputLock.
    void setPointerDriven(bool pointerDriven);
    bool pointerDriven() const;

    // Synchronous, under inputLock. None when the cursor lies over no tile.
    std::optional<CursorMapping> mapCursor(bool inputLive, double x, double y) const;
    void markDesktopTrackpadUse();

    // Posted to the engine's queue, in order; each job holds the engine until it has run.
    void handleWindowFrameRequest(nlohmann::json message, bool control, CurrencyCheck current);
    void handleRequest(std::string type, nlohmann::json message, bool inputLive, CurrencyCheck current);
    void setPaused(bool paused);
    void start();
    void stop(std::function<void()> completion = {});
    void resizeCanvas(double width, double height, double frameRate);

    // Device input mapped through the workspace (the work's targeting), under inputLock.
    std::optional<Point> targetPointer(const PointerEvent& event) override;
    bool checkKeyboardTarget() override;
    Point mapScrollDelta(double dx, double dy) override;
    std::optional<Point> mapProbePoint(double x, double y) override;
    void clearPointerTarget() override;
    void setAutoPan(bool autoPan) override;
    bool autoPan() const;

    // The engine's compositor hands in the tiles for pointer targeting.
    void updateInputTiles(std::vector<InputTile> tiles);

    // Bookkeeping, read on the engine's queue.
    struct State {
        bool running = false;
        bool stopped = false;
        bool paused = false;
        bool frameDirty = false;
        double canvasWidth = 0, canvasHeight = 0;
        double frameRate = 1;
    };
    const State& state() const { return state_; }
    // Uptime seconds of the last desktop-trackpad input, if any.
    std::optional<double> lastDesktopTrackpadInput() const;

private:
    WindowWorkspaceEngine(Scheduler& queue, Work work) : queue_(queue), work_(std::move(work)) {}
    void post(std::function<void(WindowWorkspaceEngine&)> job);
    Callbacks callbacks() const;

    Scheduler& queue_;
    std::shared_ptr<Scheduler> ownedQueue_;  // when the engine owns its queue
    Configuration configuration_;
    Work work_;
    State state_;  // engine queue only

    mutable std::mutex callbackLock_;
    Callbacks callbacks_;  // guarded by callbackLock_

    mutable std::recursive_mutex inputLock_;
    struct Targeting {
        double canvasWidth = 0, canvasHeight = 0;
        std::vector<InputTile> tiles;
        std::optional<double> lastDesktopTrackpadInput;
        bool pointerDriven = false;
        bool autoPan = false;
    } targeting_;  // guarded by inputLock_
};

// The currency check a sender builds for a request: it holds the sender weakly with the connection
// generation current when the request arrived, and answers false once the sender is gone.
template <class Sender>
WindowWorkspaceEngine::CurrencyCheck makeCurrencyCheck(const std::shared_ptr<Sender>& sender, uint64_t generation) {
    return [weak = std::weak_ptr<Sender>(sender), generation] {
        auto strong = weak.lock();
        return strong && strong->isWindowControlAllowed(generation);
    };
}

}  // namespace velkora
