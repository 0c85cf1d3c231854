#pragma once
// What a Window-mode device may change about the desktop it works on: one extra display beside its
// workspace ("workspaceExtendedDisplayRequest": create, reuse or remove it, answered once with
// "workspaceExtendedDisplayState"), and the workspace canvas that follows the device's screen when that
// changes size. The display is a virtual display of its own identity (product 22355), registered as the
// session's, and becomes the session's only once the capture listing shows it. One request at a time;
// an answer goes out only while the request's connection is still the live admitted one. Runs on the
// session's queue; the listing wait answers on any thread and comes back through the self box.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "displays/ExtendDisplayShape.h"
#include "displays/VirtualDisplay.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/WindowWorkspaceEngine.h"
#include "sender/DeviceHello.h"

namespace velkora {

class SenderSession;

class SessionWorkspaceDisplay {
public:
    static constexpr uint32_t kProductID = 22355;
    static constexpr const char* kDisplayName = "Velkora \u2014 Extended Display";
    static constexpr Duration kListingLimit = std::chrono::seconds(10);
    static constexpr Duration kCanvasResizeDelay = std::chrono::milliseconds(300);

    // `displays` makes the extra display; without a display factory every "create" is unavailable.
    SessionWorkspaceDisplay(SenderSession& session, VirtualDisplay::Services displays)
        : session_(session), displays_(std::move(displays)) {}

    // A "workspaceExtendedDisplayRequest" of the device. Malformed requests (no UUID "request", an action
    // other than "create" or "remove", a "create" without a valid size) get no answer; one the session
    // cannot serve now is answered "unavailable" at once.
    void handleRequest(const nlohmann::json& message);

    // The device's screen changed size while Window mode runs: 0.3 s later, when the stored hello still
    // has that size, the canvas is resized to the capture size for it.
    void scheduleCanvasResize(const DeviceHello& hello);
    // A new canvas of `pixelsWide` x `pixelsHigh`: frames of the old size are dropped, the encoder is
    // rebuilt (a failure is logged and the rest still applies), a key frame is asked for and the engine
    // composes at the new size. Nothing outside Window mode or without an engine.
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

    SenderSession& session_;
    VirtualDisplay::Services displays_;
    LockBox<std::shared_ptr<VirtualDisplay>> display_;
    bool operationInFlight_ = false;
};

}  // namespace velkora
