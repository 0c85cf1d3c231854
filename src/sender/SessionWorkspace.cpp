/*
 * Connects a window workspace engine to its session in both directions. Engine callbacks are
 * posted to the sender queue by forward, which drops them once another engine is installed;
 * composed frames go from there through handleFrame into the frame path. In the other direction
 * startEngine and stopEngine switch the input injector's target mapper along with the engine, so
 * device input is mapped only through an engine that is installed.
 */
#include "sender/SessionWorkspace.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "sender/SenderMediaPaths.h"
#include "sender/SenderSession.h"
#include "sender/SessionWindowAudio.h"
#include "sender/WelcomeMessage.h"

namespace velkora {

void SessionWorkspace::forward(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue,
                               std::weak_ptr<WindowWorkspaceEngine> engine, std::function<void(SenderSession&)> body) {
    // Session and engine are looked up when the task runs, not when it is posted, so a task queued
    // before a replacement sees the new state and does nothing.
    queue.post([box, engine = std::move(engine), body = std::move(body)] {
        auto sender = box->load().lock();
        auto caller = engine.lock();
        if (!sender || !caller || sender->workspace_->engine_ != caller) return;
        body(*sender);
    });
}

WindowWorkspaceEngine::Callbacks SessionWorkspace::callbacksFor(const std::shared_ptr<WindowWorkspaceEngine>& engine) const {
    const std::shared_ptr<SenderSessionSelfBox> box = session_.selfBox_;
    const std::shared_ptr<Scheduler> queue = session_.queue_;
    const std::weak_ptr<WindowWorkspaceEngine> weak = engine;
    WindowWorkspaceEngine::Callbacks callbacks;
    callbacks.deliverFrame = [box, queue, weak](const PixelBuffer& frame) {
        forward(box, *queue, weak, [frame](SenderSession& sender) { sender.workspace_->handleFrame(frame); });
    };
    callbacks.sendMessage = [box, queue, weak](const nlohmann::ordered_json& message) {
        forward(box, *queue, weak, [message](SenderSession& sender) {
            if (sender.isSessionAdmitted()) sender.sendControlMessage(message);
        });
    };
    // Not tied to the engine, unlike the other callbacks: letting go of held input still goes
    // through when it comes from an engine that has just been replaced.
    callbacks.releaseHeldInput = [box, queue] {
        SenderSession::postThroughSelfBox(box, *queue, [](SenderSession& sender) { sender.releaseHeldInput(); });
    };
    callbacks.audioSourcesChanged = [box, queue, weak](const WindowAudioSources& sources) {
        forward(box, *queue, weak, [sources](SenderSession& sender) { sender.windowAudio_->refresh(sources); });
    };
    return callbacks;
}

void SessionWorkspace::startEngine(const std::string& hostID, int frameRate, int width, int height,
                                   uint32_t inputDisplay) {
    stopEngine();
    const auto& hello = session_.lastHello();
    WindowWorkspaceEngine::Configuration configuration;
    configuration.hostID = hostID;
    configuration.canvasWidth = width;
    configuration.canvasHeight = height;
    // Zero and negative rates become 1, so the engine always gets a positive rate; 60 stays 60.
    configuration.streamFPS = frameRate < 2 ? 1 : frameRate;
    // Needs both a hello whose `ws` is at least 2 and the local setting; without a hello, floats
    // stay off.
    configuration.allowFloats = hello && hello->ws && *hello->ws >= 2 && allowsWindowStreaming(session_.defaults_);
    auto queue = services_.makeQueue ? services_.makeQueue()
                                     : std::make_shared<SerialQueue>(WindowWorkspaceEngine::kQueueLabel);
    auto engine = WindowWorkspaceEngine::create(std::move(queue), std::move(configuration), services_.makeWork);
    engine->setCallbacks(callbacksFor(engine));
    engine->setPointerDriven(hello && hello->inputMode == "trackpad");
    // Installed before start(), because forward drops calls from an engine that is not engine_.
    engine_ = engine;

    // Device input now goes through a new injector; whatever the old one held is let go first.
    auto injector = session_.makeInputInjector(inputDisplay);
    if (const auto& previous = std::as_const(session_).inputInjector(); previous && previous != injector)
        previous->releaseAll();
    session_.setInputInjector(injector);
    if (injector) {
        // From now on device input is mapped into the workspace's windows.
        std::lock_guard guard(injector->inputLock());
        // Also covers the case where the same injector was returned, which the release above
        // skips. Release and mapper change share one hold of the lock, so no other holder sees one
        // without the other.
        injector->releaseAll();
        injector->setTargetMapper(engine);
    }
    engine->start();
}

void SessionWorkspace::stopEngine() {
    // Emptied first, so calls the engine has already posted are dropped and a second stopEngine
    // returns at once.
    auto engine = std::exchange(engine_, nullptr);
    if (!engine) return;
    // The workspace's sound sources go with it, and a narrowing still under way finds itself outdated.
    session_.windowAudio_->forgetSources();
    if (const auto& injector = std::as_const(session_).inputInjector()) {
        std::lock_guard guard(injector->inputLock());
        injector->releaseAll();
        injector->setTargetMapper(nullptr);
    }
    // Comes last, when the injector no longer maps through this engine.
    engine->stop();
}

bool SessionWorkspace::framesFlow() const {
    return session_.mode() == CaptureMode::window && engine_ && session_.media_->ownership().isLiveIdle() &&
           session_.media_->captureLifecycle().get().phase == CaptureLifecyclePhase::running;
}

bool SenderSession::FrameHost::composedFramesFlow() { return s.workspace_->framesFlow(); }

void SessionWorkspace::handleFrame(const PixelBuffer& frame) {
    // forward has checked only the engine; the carrier capture may have stopped or be restarting
    // by the time the frame arrives.
    if (!framesFlow()) return;
    CaptureFramePath& path = *session_.framePath_;
    // Kept and counted even when the session may not carry video, so the last frame is current
    // when it may again.
    path.keepComposedFrame(frame);
    session_.countCapturedFrame();
    if (!session_.frameHost_->mayCarryVideo()) return;
    // Seconds to whole microseconds: an uptime of 1.5 s gives 1500000.
    const int64_t pts = std::llround(session_.queue_->uptimeSeconds() * 1e6);
    uint64_t generation;
    {
        // The generation is copied under the lock, which is released before admitFrame runs. It
        // marks the frame as belonging to the current capture, so a canvas resize that raises the
        // number can outdate it.
        std::lock_guard guard(session_.media_->pipelineState().lock);
        generation = session_.media_->pipelineState().captureGeneration;
    }
    path.admitFrame(frame, pts, generation, FrameSource::workspace, false);
}

}  // namespace velkora
