#include "workspace/engine/session/SessionWorkspace.h"

#include <cmath>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "input/DeviceInputInjector.h"
#include "platform/desktop/WindowRestore.h"
#include "sender/video/CaptureFramePath.h"
#include "workspace/engine/windows/HostWindowLookup.h"
#include "workspace/engine/session/SessionWindowAudio.h"
#include "sender/handshake/WelcomeMessage.h"

namespace velkora {

SessionWorkspace::SessionWorkspace(Host& host, Collaborators collaborators, Services services)
    : host_(host),
      facts_(collaborators.facts),
      queue_(std::move(collaborators.queue)),
      reach_(std::move(collaborators.reach)),
      defaults_(collaborators.defaults),
      framePath_(collaborators.framePath),
      audio_(collaborators.audio),
      diagnostics_(std::move(collaborators.diagnostics)),
      services_(std::move(services)) {}

void SessionWorkspace::forward(const Reach& reach, Scheduler& queue, std::weak_ptr<WindowWorkspaceEngine> engine,
                               std::function<void(SessionWorkspace&)> body, bool fromEnd) {
    auto job = [reach, engine = std::move(engine), body = std::move(body)] {
        auto self = reach();
        auto caller = engine.lock();
        if (!self || !caller || self->engine_ != caller) return;
        body(*self);
    };
    if (fromEnd) queue.postFromEnd(std::move(job));
    else queue.post(std::move(job));
}

WindowWorkspaceEngine::Callbacks SessionWorkspace::callbacksFor(const std::shared_ptr<WindowWorkspaceEngine>& engine) const {
    const Reach reach = reach_;
    const std::shared_ptr<Scheduler> queue = queue_;
    const std::weak_ptr<WindowWorkspaceEngine> weak = engine;
    WindowWorkspaceEngine::Callbacks callbacks;
    // A composed frame is the engine's job's last real work: its admission and submission follow on the
    // same thread once that job is over.
    callbacks.deliverFrame = [reach, queue, weak](const PixelBuffer& frame, bool unchanged) {
        forward(reach, *queue, weak, [frame, unchanged](SessionWorkspace& workspace) { workspace.handleFrame(frame, unchanged); },
                true);
    };
    callbacks.sendMessage = [reach, queue, weak](const nlohmann::ordered_json& message) {
        forward(reach, *queue, weak, [message](SessionWorkspace& workspace) {
            if (workspace.host_.isSessionAdmitted()) workspace.host_.sendControlMessage(message);
        });
    };
    callbacks.releaseHeldInput = [reach, queue] {
        queue->post([reach] {
            if (auto self = reach()) self->host_.releaseHeldInput();
        });
    };
    callbacks.audioSourcesChanged = [reach, queue, weak](const WindowAudioSources& sources) {
        forward(reach, *queue, weak, [sources](SessionWorkspace& workspace) { workspace.audio_.refresh(sources); });
    };
    return callbacks;
}

void SessionWorkspace::startEngine(const std::string& hostID, int frameRate, int width, int height,
                                   uint32_t inputDisplay) {
    std::shared_ptr<nlohmann::json> early = std::exchange(earlyLayout_, nullptr);
    stopEngine();
    const auto& hello = facts_.hello;
    WindowWorkspaceEngine::Configuration configuration;
    configuration.hostID = hostID;
    configuration.canvasWidth = width;
    configuration.canvasHeight = height;
    configuration.streamFPS = frameRate < 2 ? 1 : frameRate;
    configuration.allowFloats = hello && hello->ws && *hello->ws >= 2 && allowsWindowStreaming(defaults_);
    auto queue = services_.makeQueue ? services_.makeQueue()
                                     : std::make_shared<SerialQueue>(WindowWorkspaceEngine::kQueueLabel);
    WindowWorkspaceEngine::Services engineServices;
    // The engine logs from its own queue (and its window steps from the main actor); its lines are
    // written on the session's.
    const std::function<void(std::string_view)> sessionLog = [reach = reach_, queue = queue_](std::string_view line) {
        queue->post([reach, line = std::string(line)] {
            if (auto self = reach()) self->host_.log(line);
        });
    };
    engineServices.browser = host_.ensureWindowBrowser();
    // The engine's "launch" opens the application as the device's picker does, under the session's gate.
    if (auto browser = engineServices.browser)
        engineServices.launchApp = [weak = std::weak_ptr<WindowBrowserService>(browser)](const std::string& bundle,
                                                                                         WindowWorkspaceEngine::CurrencyCheck current) {
            if (auto browser = weak.lock()) browser->launchForWorkspace(bundle, std::move(current));
        };
    engineServices.windowCapture = host_.windowCapture();
    if (auto windows = host_.hostWindows())
        // On the main actor; only the same window, only while it is minimised, and only while the device
        // may still control this computer's windows, asked again before each step.
        engineServices.bringBack = [windows, allowed = host_.windowControlCheck(), log = sessionLog](const WindowCatalogEntry& window) {
            MainActor::post([windows, allowed, window, log] {
                if (raiseHostWindow(*windows, window, [allowed] { return allowed && allowed(); }))
                    log("workspace: restored a minimized window pid=" + std::to_string(window.pid) + " for a tile");
            });
        };
    else if (auto restorer = host_.windowRestorer())
        // On the main actor, and only while the device may still control this computer's windows.
        engineServices.bringBack = [restorer, allowed = host_.windowControlCheck()](const WindowCatalogEntry& window) {
            MainActor::post([restorer, allowed, window = window.windowID] {
                if (allowed && allowed()) restorer->restore(window);
            });
        };
    engineServices.windows = host_.hostWindows();
    engineServices.windowFrames = host_.hostWindowFrames();
    engineServices.menus = host_.appMenus();
    engineServices.pointer = host_.desktopPointer();
    engineServices.stageManager = services_.stageManager ? services_.stageManager : std::make_shared<NoStageManager>();
    engineServices.missionControl =
        services_.missionControl ? services_.missionControl : std::make_shared<NoMissionControl>();
    engineServices.log = sessionLog;
    engineServices.diagnostics = diagnostics_;
    engineServices.closeQueue = services_.closeQueue;
    engineServices.frameQueue = services_.frameQueue;
    engineServices.menuQueue = services_.menuQueue;
    engineServices.backdropQueue = services_.backdropQueue;
    if (auto windows = host_.hostWindows())
        // On the main actor, the device's control asked again right before the request.
        engineServices.minimise = [windows, log = engineServices.log](const WindowCatalogEntry& window,
                                                                      WindowWorkspaceEngine::CurrencyCheck current) {
            MainActor::post([windows, window, current = std::move(current), log] {
                minimizeHostWindow(*windows, window.pid, window.title, window.frame, current, log);
            });
        };
    auto engine = WindowWorkspaceEngine::create(std::move(queue), std::move(configuration), std::move(engineServices));
    engine->setCallbacks(callbacksFor(engine));
    engine->setPointerDriven(hello && hello->inputMode == "trackpad");
    engine_ = engine;

    // Device input now goes through a new injector; whatever the old one held is let go first.
    auto injector = host_.makeInputInjector(inputDisplay);
    if (const auto previous = host_.inputInjector(); previous && previous != injector) previous->releaseAll();
    host_.setInputInjector(injector);
    if (injector) {
        // From now on device input is mapped into the workspace's windows.
        std::lock_guard guard(injector->inputLock());
        injector->releaseAll();
        injector->setTargetMapper(engine);
    }
    engine->start();
    enginePaused_ = false;
    followSession();
    if (early) {
        host_.log("workspace: the layout the device sent before Window mode started goes to its engine");
        engine->handleEngineRequest("workspaceRequest", std::move(*early), false, host_.windowControlCheck());
    }
    if (services_.engineStarted) services_.engineStarted(engine);
}

void SessionWorkspace::handleEngineRequest(const std::string& type, nlohmann::json message, bool control,
                                           WindowWorkspaceEngine::CurrencyCheck current) {
    if (engine_) return engine_->handleEngineRequest(type, std::move(message), control, std::move(current));
    if (type != "workspaceRequest") return;
    if (!earlyLayout_) host_.log("workspace: workspaceRequest before Window mode started \u2014 kept for its engine");
    earlyLayout_ = std::make_shared<nlohmann::json>(std::move(message));
}

void SessionWorkspace::stopEngine() {
    earlyLayout_.reset();
    auto engine = std::exchange(engine_, nullptr);
    if (!engine) return;
    // The workspace's sound sources go with it, and a narrowing still under way finds itself outdated.
    audio_.forgetSources();
    if (const auto injector = host_.inputInjector()) {
        std::lock_guard guard(injector->inputLock());
        injector->releaseAll();
        injector->setTargetMapper(nullptr);
    }
    engine->stop();
}

void SessionWorkspace::followSession() {
    if (!engine_) return;
    const bool paused = !host_.engineMayRun();
    if (paused == enginePaused_) return;
    enginePaused_ = paused;
    host_.log(paused ? "workspace: engine paused" : "workspace: engine resumed");
    engine_->setPaused(paused);
}

bool SessionWorkspace::framesFlow() const {
    return facts_.mode == CaptureMode::window && engine_ && host_.carrierCaptureRunning();
}

void SessionWorkspace::handleFrame(const PixelBuffer& frame, bool unchanged) {
    if (!framesFlow()) return;
    // An unchanged canvas is sent again so that a frame lost on the way heals; once its picture has gone
    // out refined (exact, and a key frame of its own) nothing is left to heal, and encoding it again would
    // only put a lossy picture back over the exact one.
    if (unchanged && framePath_.lastFrame().refined) return;
    framePath_.keepComposedFrame(frame, unchanged);
    host_.countCapturedFrame();
    if (!host_.mayCarryVideo()) return;
    const int64_t pts = std::llround(queue_->uptimeSeconds() * 1e6);
    const uint64_t generation = host_.captureGeneration();
    framePath_.admitFrame(frame, pts, generation, FrameSource::workspace, false);
}

bool SessionWorkspace::leaveReadmissionRecoveryToStart() {
    if (!startAwaitingDisplay_) return false;
    host_.log("displayDebug: windowReadiness readmission recovery left to the waiting start");
    readmissionRecoveryDeferred_ = true;
    return true;
}

void SessionWorkspace::endStartWait() {
    host_.assertOnQueue("ending the Window-mode start's wait");
    startAwaitingDisplay_ = false;
    if (std::exchange(readmissionRecoveryDeferred_, false)) host_.recoverReadmittedCapture();
}

}  // namespace velkora
