#pragma once
// The session's side of its Window-mode workspace engine: builds the engine with its construction values
// and the callbacks through which it reaches the session, replaces or stops it, and carries the frames it
// composes into the session's frame path. Every callback holds the session through its self box and the
// engine weakly, hops to the sender queue and acts only while that engine is still the session's: the
// late calls of a replaced engine are dropped. Lives in the session; runs on the sender queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "foundation/PixelBuffer.h"
#include "foundation/WindowWorkspaceEngine.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;

class SessionWorkspace {
public:
    struct Services {
        // The queue of a new engine; none: a serial queue labelled WindowWorkspaceEngine::kQueueLabel.
        std::function<std::shared_ptr<Scheduler>()> makeQueue;
        // What a new engine does; none: an engine that composes nothing.
        std::function<WindowWorkspaceEngine::Work(WindowWorkspaceEngine&)> makeWork;
    };

    SessionWorkspace(SenderSession& session, Services services) : session_(session), services_(std::move(services)) {}

    // Stops the engine the session had, then builds, installs and starts a new one for a canvas of
    // `width` x `height` at `frameRate`; device input goes through a new injector for display
    // `inputDisplay`, mapped by the engine into the workspace's windows.
    void startEngine(const std::string& hostID, int frameRate, int width, int height, uint32_t inputDisplay);
    // The engine goes: it is stopped on its own queue, the device's held input is let go and no longer
    // mapped through it, and the workspace's sound sources are forgotten. Nothing without an engine.
    void stopEngine();
    const std::shared_ptr<WindowWorkspaceEngine>& engine() const { return engine_; }

    // A composed frame of the current engine: kept as the last frame and counted while the carrier
    // capture runs, then offered to frame admission when the session may carry video.
    void handleFrame(const PixelBuffer& frame);
    // Composed frames flow now: Window mode with an engine, the carrier installed and running.
    bool framesFlow() const;

private:
    // Runs `body` on the sender queue with the session when `engine` is still its engine.
    static void forward(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue,
                        std::weak_ptr<WindowWorkspaceEngine> engine, std::function<void(SenderSession&)> body);
    WindowWorkspaceEngine::Callbacks callbacksFor(const std::shared_ptr<WindowWorkspaceEngine>& engine) const;

    SenderSession& session_;
    Services services_;
    std::shared_ptr<WindowWorkspaceEngine> engine_;
};

}  // namespace velkora
