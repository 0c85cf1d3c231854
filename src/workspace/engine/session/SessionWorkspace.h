#pragma once
// The session's side of its Window-mode workspace engine: builds the engine with its construction values
// and the callbacks through which it reaches the session, replaces or stops it, and carries the frames it
// composes into the session's frame path. Every callback holds this component through its reach and the
// engine weakly, hops to the sender queue and acts only while that engine is still the session's: the
// late calls of a replaced engine are dropped. It also keeps the wait of a Window-mode start for its
// display. Lives in the session; runs on the sender queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/PixelBuffer.h"
#include "workspace/engine/WindowWorkspaceEngine.h"
#include "sender/session/SenderSessionFacts.h"

namespace velkora {

class CaptureFramePath;
class WindowRestorer;
class HostWindows;
class DeviceInputInjector;
class SessionWindowAudio;
class StreamDiagnosticsRecorder;
class UserDefaults;

class SessionWorkspace {
public:
    // What the workspace asks of its session, on the sender queue.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isSessionAdmitted() const = 0;
        virtual void sendControlMessage(const nlohmann::ordered_json& message) = 0;
        // Everything the device holds goes up.
        virtual void releaseHeldInput() = 0;
        // A new injector for display `display` (none when the program makes none), the session's injector
        // now, and the injector it uses from now on.
        virtual std::shared_ptr<DeviceInputInjector> makeInputInjector(uint32_t display) = 0;
        virtual std::shared_ptr<DeviceInputInjector> inputInjector() const = 0;
        virtual void setInputInjector(std::shared_ptr<DeviceInputInjector> injector) = 0;
        // The carrier capture is installed with no start in flight, and it runs.
        virtual bool carrierCaptureRunning() const = 0;
        virtual void countCapturedFrame() = 0;
        // The session may carry video to the device now.
        virtual bool mayCarryVideo() = 0;
        virtual uint64_t captureGeneration() const = 0;
        // A capture recovery a re-admission left to the waiting start runs now.
        virtual void recoverReadmittedCapture() = 0;
        // Ends the program when `step` runs off the sender queue.
        virtual void assertOnQueue(const char* step) const = 0;
        virtual void log(std::string_view line) = 0;
        // The session's window browser, made on first use; none when none can be made.
        virtual std::shared_ptr<WindowBrowserService> ensureWindowBrowser() = 0;
        // Streams of single windows and displays; none: the tiles are not captured.
        virtual std::shared_ptr<WindowCaptureService> windowCapture() const = 0;
        // Brings minimised windows back; none: they stay.
        virtual std::shared_ptr<WindowRestorer> windowRestorer() const = 0;
        // The desktop's windows for aiming device input; none: no pointer event finds a window.
        virtual std::shared_ptr<HostWindows> hostWindows() const { return nullptr; }
        // Moves and resizes the desktop's windows; none: no window is filled or put back.
        virtual std::shared_ptr<HostWindowFrames> hostWindowFrames() const { return nullptr; }
        // The programs' menus for the device's menu bar; none: no menu is read.
        virtual std::shared_ptr<AppMenus> appMenus() const { return nullptr; }
        // A reader of the desktop's pointer for a new engine; none: the engine knows only where it put it.
        virtual std::shared_ptr<DesktopPointer> desktopPointer() const { return nullptr; }
        // Whether the session, on the connection current now, may still control this computer's windows
        // when asked later; any thread.
        virtual WindowWorkspaceEngine::CurrencyCheck windowControlCheck() = 0;
        // The engine may run now: the capture runs (or resumes, or recovers), video is on, the session is
        // admitted and the screen is unlocked. Otherwise it is paused: nothing is captured or composed.
        virtual bool engineMayRun() const { return true; }
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionWorkspace>()>;

    struct Services {
        // The queue of a new engine; none: a serial queue labelled WindowWorkspaceEngine::kQueueLabel.
        std::function<std::shared_ptr<Scheduler>()> makeQueue;
        // The desktop's staged-window strip and window overview; none: a desktop without them.
        std::shared_ptr<StageManagerCoordinating> stageManager;
        std::shared_ptr<MissionControlMonitor> missionControl;
        // Told of each engine once it is started.
        std::function<void(const std::shared_ptr<WindowWorkspaceEngine>&)> engineStarted;
        // The program's queues on which every engine acts on this computer's windows: closes, fills and
        // restores, menu reads and presses, and the encoding of backdrop pictures. Made once for the whole
        // run; never none.
        std::shared_ptr<Scheduler> closeQueue;
        std::shared_ptr<Scheduler> frameQueue;
        std::shared_ptr<Executor> menuQueue;
        std::shared_ptr<Executor> backdropQueue;
    };

    struct Collaborators {
        const SenderSessionFacts& facts;
        std::shared_ptr<Scheduler> queue;
        Reach reach;
        UserDefaults& defaults;
        CaptureFramePath& framePath;
        SessionWindowAudio& audio;  // told when the workspace's sound sources change or go
        // The session's stream diagnostics, which each engine tells of its composites; none: nothing is recorded.
        std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
    };

    SessionWorkspace(Host& host, Collaborators collaborators, Services services);

    // Stops the engine the session had, then builds, installs and starts a new one for a canvas of
    // `width` x `height` at `frameRate`; device input goes through a new injector for display
    // `inputDisplay`, mapped by the engine into the workspace's windows.
    void startEngine(const std::string& hostID, int frameRate, int width, int height, uint32_t inputDisplay);
    // The engine goes: it is stopped on its own queue, the device's held input is let go and no longer
    // mapped through it, and the workspace's sound sources are forgotten; a layout kept for an engine to
    // come goes too (it belonged to the connection that ends with the engine).
    void stopEngine();
    const std::shared_ptr<WindowWorkspaceEngine>& engine() const { return engine_; }
    // Pauses or resumes the engine as the session's state now asks (see Host::engineMayRun); the
    // session calls it whenever that state may have changed. Only a change reaches the engine.
    void followSession();
    // A workspace message of the device for the engine, with whether the session may control this
    // computer now and the check asked again before a window is acted on. Without an engine the newest
    // "workspaceRequest" is kept for the next engine this connection starts (the device sends its layout
    // as soon as it hears of Window mode, which may be before the start has made the engine); every
    // other message is dropped.
    void handleEngineRequest(const std::string& type, nlohmann::json message, bool control,
                             WindowWorkspaceEngine::CurrencyCheck current);

    // A composed frame of the current engine: kept as the last frame and counted while the carrier
    // capture runs, then offered to frame admission when the session may carry video.
    void handleFrame(const PixelBuffer& frame, bool unchanged);
    // Composed frames flow now: Window mode with an engine, the carrier installed and running.
    bool framesFlow() const;

    // A Window-mode start waits for a display from now on: capture recovery leaves the capture to it.
    void beginStartWait() { startAwaitingDisplay_ = true; }
    bool startAwaitingDisplay() const { return startAwaitingDisplay_; }
    // While a start waits, the capture recovery of a re-admitted connection is left to it (and logged);
    // false when no start waits.
    bool leaveReadmissionRecoveryToStart();
    // The start stopped waiting for its display: a capture recovery a re-admission left to it runs now.
    void endStartWait();

private:
    // Runs `body` on the sender queue with this component when `engine` is still its engine; `fromEnd`:
    // handed on from the end of the caller's job (see Scheduler::postFromEnd).
    static void forward(const Reach& reach, Scheduler& queue, std::weak_ptr<WindowWorkspaceEngine> engine,
                        std::function<void(SessionWorkspace&)> body, bool fromEnd = false);
    WindowWorkspaceEngine::Callbacks callbacksFor(const std::shared_ptr<WindowWorkspaceEngine>& engine) const;

    Host& host_;
    const SenderSessionFacts& facts_;
    std::shared_ptr<Scheduler> queue_;
    Reach reach_;
    UserDefaults& defaults_;
    CaptureFramePath& framePath_;
    SessionWindowAudio& audio_;
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
    Services services_;
    std::shared_ptr<WindowWorkspaceEngine> engine_;
    bool enginePaused_ = false;  // what the engine was last told
    std::shared_ptr<nlohmann::json> earlyLayout_;  // the device's layout sent before the engine was made
    bool startAwaitingDisplay_ = false;
    bool readmissionRecoveryDeferred_ = false;
};

}  // namespace velkora
