#pragma once
// What a Window-mode device may change about the desktop it works on: one extra display beside its
// workspace ("workspaceExtendedDisplayRequest": create, reuse or remove it, answered once with
// "workspaceExtendedDisplayState"), and the workspace canvas that follows the device's screen when that
// changes size. The display is a virtual display of its own identity (product 22355), registered as the
// session's, and becomes the session's only once the capture listing shows it. One request at a time;
// an answer goes out only while the request's connection is still the live admitted one. Runs on the
// session's queue; the listing wait answers on any thread and comes back through the component's reach.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "displays/virtual/ExtendDisplayShape.h"
#include "displays/virtual/VirtualDisplay.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "workspace/engine/WindowWorkspaceEngine.h"
#include "sender/video/Codec.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/session/SenderSessionFacts.h"

namespace velkora {

class CapturePermissions;
class CaptureFramePath;
class CaptureRestartPaths;
class DisplayConfiguration;
class SessionWorkspace;

class SessionWorkspaceDisplay {
public:
    static constexpr uint32_t kProductID = 22355;
    static constexpr const char* kDisplayName = "Velkora \u2014 Extended Display";
    static constexpr Duration kListingLimit = std::chrono::seconds(10);
    static constexpr Duration kCanvasResizeDelay = std::chrono::milliseconds(300);

    // What the extra display and the canvas ask of their session: on the sender queue, except
    // `isStopped` and `isAdmittedFor` (any thread).
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isStopped() const = 0;
        virtual bool isAdmittedFor(uint64_t generation) const = 0;
        // The device may inject input now (the control bridge's test).
        virtual bool canInjectInput() const = 0;
        virtual bool isWindowControlAllowed(uint64_t generation) const = 0;
        virtual int frameRateFor(int pixelsWide, int pixelsHigh) const = 0;
        virtual StreamQuality quality() const = 0;
        // As the Window-mode start's: the pixels per point this desktop gives a display of the device.
        virtual double canvasPixelsPerPoint(double statedScale) const = 0;
        virtual void sendControlMessage(const nlohmann::ordered_json& message) = 0;
        // The capture generation advances: frames of the old one still in the encoder are dropped.
        virtual void advanceCaptureGeneration() = 0;
        virtual void invalidateVideoEncoder() = 0;
        virtual void setCapturePixels(int pixelsWide, int pixelsHigh) = 0;
        // The adaptive streaming plans for a capture of the canvas at this size from now on.
        virtual void noteCanvasCaptureStarted(int pixelsWide, int pixelsHigh) = 0;
        virtual Status buildVideoEncoder(int pixelsWide, int pixelsHigh, int fps) = 0;
        virtual void requestKeyframe() = 0;
        virtual void log(std::string_view line) = 0;
        // The session's window browser, when it has one, lists again and sends the device a catalog.
        virtual void refreshWindowCatalog() {}
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionWorkspaceDisplay>()>;

    struct Collaborators {
        const SenderSessionFacts& facts;
        std::shared_ptr<Scheduler> queue;
        Reach reach;
        const SessionWorkspace& workspace;  // the engine a request is made for
        CaptureFramePath& framePath;
        // The capture listing the display waits for; none: a new display is never adopted.
        std::shared_ptr<CaptureRestartPaths> restarts;
        // How the display reads now; none: it never reads usable.
        std::shared_ptr<DisplayConfiguration> displays;
        CapturePermissions* permissions = nullptr;  // none: screen capture is not permitted
    };

    struct Services {
        // Makes the extra display; without a display factory every "create" is unavailable.
        VirtualDisplay::Services displays;
        uint32_t displaySerial = 0;            // the serial of the display's identity
        const void* displayOwner = nullptr;    // the key the registry files the session's displays under
    };

    SessionWorkspaceDisplay(Host& host, Collaborators collaborators, Services services);

    // A "workspaceExtendedDisplayRequest" of the device. Malformed requests (no UUID "request", an action
    // other than "create" or "remove", a "create" without a valid size) get no answer; one the session
    // cannot serve now is answered "unavailable" at once.
    void handleRequest(const nlohmann::json& message);

    // The device's screen changed size while Window mode runs: 0.3 s later, when the stored hello still
    // has that size, the canvas is resized to the capture size for it.
    void scheduleCanvasResize(const DeviceHello& hello);
    // A new canvas of `pixelsWide` x `pixelsHigh`: frames of the old size are dropped, the adaptive streaming
    // plans for the new size, the encoder is rebuilt (a failure is logged and the rest still applies), a key
    // frame is asked for and the engine composes at the new size. Nothing outside Window mode or without an
    // engine.
    void resizeCanvas(int pixelsWide, int pixelsHigh);

    // The extra display goes (the session's connection ended, or the session stopped). Any thread.
    void release() { display_.set(nullptr); }
    std::shared_ptr<VirtualDisplay> display() const { return display_.get(); }
    bool operationInFlight() const { return operationInFlight_; }

private:
    struct Request {
        std::string requestID;  // upper case
        bool create = false;
        uint64_t generation = 0;
        std::weak_ptr<WindowWorkspaceEngine> engine;
        std::optional<ExtendDisplayPlan> plan;
        int refreshRate = 60;
        uint32_t serial = 0;
    };
    using Adopted = std::optional<std::pair<uint32_t, std::string>>;  // display ID and UUID

    // Window mode can serve `request` now: video on, the request's engine still current, window control
    // allowed for its connection, screen capture permitted.
    bool canServe(const Request& request) const;
    void apply(Request request);
    void adoptWhenListed(Request request, std::shared_ptr<VirtualDisplay> display, bool listed);
    void reply(const Request& request, const std::string& status, Adopted adopted);
    void answerUnavailable(const std::string& requestID);
    // The display reads usable now.
    bool usable(const VirtualDisplay& display) const;

    Host& host_;
    const SenderSessionFacts& facts_;
    std::shared_ptr<Scheduler> queue_;
    Reach reach_;
    const SessionWorkspace& workspace_;
    CaptureFramePath& framePath_;
    std::shared_ptr<CaptureRestartPaths> restarts_;
    std::shared_ptr<DisplayConfiguration> displayConfiguration_;
    CapturePermissions* permissions_;
    Services services_;
    LockBox<std::shared_ptr<VirtualDisplay>> display_;
    bool operationInFlight_ = false;
};

}  // namespace velkora
