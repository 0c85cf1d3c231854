/*
 * Creates and removes the extra virtual display a device may ask for beside its window workspace,
 * and resizes the workspace canvas when the device's size changes. A display request runs from
 * handleRequest through apply and, for a create, a wait for the capture listing, to
 * adoptWhenListed and reply. operationInFlight_ admits one such request at a time, and canServe is
 * asked again after the wait because session, engine and permission may have changed. The canvas
 * resize is separate: it is delayed, then rebuilds the encoder before the engine draws at the new
 * size.
 */
#include "sender/SessionWorkspaceDisplay.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "displays/DisplayReading.h"
#include "displays/VirtualDisplayPhysicalSize.h"
#include "foundation/UUIDText.h"
#include "foundation/WireJSON.h"
#include "platform/CapturePermissions.h"
#include "sender/CaptureRestartPaths.h"
#include "sender/DecodeCeiling.h"
#include "sender/SenderControlBridge.h"
#include "sender/SenderSession.h"
#include "sender/VideoEncoder.h"

namespace velkora {

void SessionWorkspaceDisplay::handleRequest(const nlohmann::json& message) {
    SenderSession& s = session_;
    const auto requestText = wire::readString(message, "request");
    const auto requestID = requestText ? canonicalUUIDString(*requestText) : std::nullopt;
    const auto action = wire::readString(message, "action");
    // Without a valid request ID there is nothing to address an answer to, so malformed requests
    // are dropped silently, as is a create without a size below.
    if (!requestID || !action || (*action != "create" && *action != "remove")) return;
    const auto size = parseWorkspaceExtendedDisplaySize(message);
    const bool create = *action == "create";
    if (create && !size) return;

    Request request;
    request.requestID = *requestID;
    request.create = create;
    request.generation = s.activeConnectionGeneration();
    // Connection and engine are recorded now, so that canServe can later tell whether the request
    // still belongs to the same ones.
    request.engine = s.workspace_->engine();
    request.serial = s.settings_.displaySerial;
    // A request that comes while another runs is refused, not queued.
    if (s.mode() != CaptureMode::window || !s.workspace_->engine() || !s.controlBridge_->canInjectInput() ||
        !canServe(request) || operationInFlight_ || !s.lastHello())
        return answerUnavailable(request.requestID);

    if (size) {
        // The longer side of the device's panel, whichever way it is held: 1600 x 2560 gives 2560.
        const int maxPixels = int(std::max(s.lastHello()->pixelsWide, s.lastHello()->pixelsHigh));
        request.plan = ExtendDisplayPlan::make(maxPixels, size->width, size->height, size->shape, size->desktopSize);
        // The plan counts points and the rate is asked for twice as many pixels on each axis: a
        // plan of 1280 x 800 asks for 2560 x 1600.
        request.refreshRate = s.targetFrameRate(2 * request.plan->wide, 2 * request.plan->high).fps;
    }
    // Cleared only by reply, so each path out of apply has to end there.
    operationInFlight_ = true;
    apply(std::move(request));
}

// True while the request can still be carried out. The engine is held weakly, so one that was
// destroyed fails the test just like one that was replaced.
bool SessionWorkspaceDisplay::canServe(const Request& request) const {
    const SenderSession& s = session_;
    const auto engine = request.engine.lock();
    return s.videoEnabled() && engine && s.workspace_->engine() == engine &&
           s.isWindowControlAllowed(request.generation) && s.permissions_ && s.permissions_->screenRecordingGranted();
}

// Without a display configuration to read from, a display counts as unusable.
bool SessionWorkspaceDisplay::usable(const VirtualDisplay& display) const {
    if (!session_.displayConfiguration_) return false;
    return DisplayReading::read(*session_.displayConfiguration_, display.displayID()).usability().usable;
}

void SessionWorkspaceDisplay::apply(Request request) {
    if (!canServe(request)) return reply(request, "unavailable", std::nullopt);
    if (!request.create) {
        // Removing is answered "removed" even when there was no display, so a repeated remove gets
        // the same answer.
        display_.set(nullptr);
        return reply(request, "removed", std::nullopt);
    }
    std::shared_ptr<VirtualDisplay> display = display_.get();
    if (display && !usable(*display)) {
        display_.set(nullptr);  // stale: a new one takes its place
        display.reset();
    }
    if (!request.plan) return reply(request, "unavailable", std::nullopt);
    // A display that is still usable is kept as it is; only a missing or stale one is built from
    // the plan.
    if (!display) {
        const ExtendDisplayPlan& plan = *request.plan;
        VirtualDisplay::Parameters parameters;
        parameters.name = kDisplayName;
        parameters.pointsWide = plan.wide;
        parameters.pointsHigh = plan.high;
        // Takes in the unscaled sides too: 1280 x 800 with unscaled sides of 1920 x 1200 gives
        // 1920.
        parameters.maxPointsPerAxis = std::max({plan.wide, plan.high, plan.unscaledWide, plan.unscaledHigh});
        parameters.declaredSizeInMillimeters = virtualDisplayPhysicalSize(plan.unscaledWide, plan.unscaledHigh);
        parameters.refreshRate = request.refreshRate;
        parameters.identity = VirtualDisplayIdentity{request.serial, kProductID};
        if (displays_.monitors)
            display = VirtualDisplay::create(std::move(parameters), static_cast<const void*>(&session_), displays_);
        if (!display) return reply(request, "unavailable", std::nullopt);
    }

    const auto paths = session_.restartPaths_;
    // Without restart paths the listing cannot be awaited, so this takes the "not listed" way,
    // which answers "unavailable" and clears the flag.
    if (!paths) return adoptWhenListed(std::move(request), std::move(display), false);
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = display->displayID();
    wait.limit = kListingLimit;
    // Moot once the session stopped or its connection is no longer the admitted one of the request; the
    // whole window-control test is made again on the queue once the wait ends.
    wait.abandoned = [box = session_.selfBox_, generation = request.generation] {
        auto sender = box->load().lock();
        return !sender || sender->isStopped() || !sender->sessionAuthorization().snapshot().isAdmittedFor(generation);
    };
    // The wait may keep its completion after answering; the display must not stay on the desktop with
    // it, so the answer takes the display out of the completion.
    auto held = std::make_shared<std::shared_ptr<VirtualDisplay>>(std::move(display));
    // The display is not in display_ yet while this waits, unless it was there before; until the
    // answer only `held` keeps a new one alive.
    paths->waitForDisplayListed(std::move(wait), [box = session_.selfBox_, queue = session_.queue_,
                                                  request = std::move(request), held](Status listed) mutable {
        // A session gone by then takes the display with it: it was never adopted.
        SenderSession::postThroughSelfBox(box, *queue, [request = std::move(request), display = std::exchange(*held, nullptr),
                                                        listed = listed.ok()](SenderSession& sender) mutable {
            sender.workspaceDisplay_->adoptWhenListed(std::move(request), std::move(display), listed);
        });
    });
}

// Adopts the display only if it was listed and both tests still pass after the wait. `display` is
// read only once `listed` is true, since the tests run from left to right.
void SessionWorkspaceDisplay::adoptWhenListed(Request request, std::shared_ptr<VirtualDisplay> display, bool listed) {
    Adopted adopted;
    if (listed && canServe(request) && usable(*display)) {
        // UUID and display ID are both read before the pointer is moved into display_.
        std::string uuid = virtualDisplayUUID(display->identity());
        adopted = std::pair{display->displayID(), uuid};
        display_.set(std::move(display));
    }
    // Not adopted: this was the last reference to a display made for the request, which now goes.
    reply(request, adopted ? "ready" : "unavailable", std::move(adopted));
}

void SessionWorkspaceDisplay::reply(const Request& request, const std::string& status, Adopted adopted) {
    // Cleared before the admission test, so a request whose connection has gone gets no answer but
    // does not block the next one.
    operationInFlight_ = false;
    SenderSession& s = session_;
    if (!s.sessionAuthorization_.snapshot().isAdmittedFor(request.generation)) return;
    nlohmann::ordered_json message;
    message["type"] = "workspaceExtendedDisplayState";
    message["request"] = request.requestID;
    message["status"] = status;
    if (adopted) {
        message["display"] = adopted->first;
        message["uuid"] = adopted->second;
    }
    s.sendControlMessage(message);
}

// Kept apart from reply because it must leave operationInFlight_ alone: the refusal may come
// precisely because another request is still running.
void SessionWorkspaceDisplay::answerUnavailable(const std::string& requestID) {
    nlohmann::ordered_json message;
    message["type"] = "workspaceExtendedDisplayState";
    message["request"] = requestID;
    message["status"] = "unavailable";
    session_.sendControlMessage(message);
}

// The size is captured when the hello arrives and compared with the stored hello after the delay.
// If 2000 x 1200 is followed by 1200 x 2000 within the delay, the first task finds another size
// and returns.
void SessionWorkspaceDisplay::scheduleCanvasResize(const DeviceHello& hello) {
    session_.queue_->schedule(kCanvasResizeDelay, [box = session_.selfBox_, queue = session_.queue_,
                                                   wide = hello.pixelsWide, high = hello.pixelsHigh] {
        SenderSession::postThroughSelfBox(box, *queue, [wide, high](SenderSession& sender) {
            const auto& stored = sender.lastHello();
            // A newer hello of another size has its own resize on the way.
            if (!stored || stored->pixelsWide != wide || stored->pixelsHigh != high) return;
            // Worked out from the hello and quality in force after the delay, so a quality change
            // in between is taken into account.
            const CaptureSize size = windowCaptureSize(*stored, sender.quality());
            sender.workspaceDisplay_->resizeCanvas(size.width, size.height);
        });
    });
}

// The order matters: the old frame, generation and encoder go first, the new encoder comes next,
// and the engine is told last, so that frames of the new size meet an encoder built for them. Does
// nothing outside Window mode or without an engine.
void SessionWorkspaceDisplay::resizeCanvas(int pixelsWide, int pixelsHigh) {
    SenderSession& s = session_;
    const auto engine = s.workspace_->engine();
    if (s.mode() != CaptureMode::window || !engine) return;
    // The kept frame has the old size and must not be offered to the new encoder.
    s.framePath_->forgetLastFrame();
    {
        std::lock_guard guard(s.media_->pipelineState().lock);
        ++s.media_->pipelineState().captureGeneration;  // frames of the old size still in the encoder are dropped
    }
    s.videoEncoder_->invalidate();
    s.media_->setCapturePixels(pixelsWide, pixelsHigh);
    const int frameRate = s.targetFrameRate(pixelsWide, pixelsHigh).fps;
    // A failure is only logged; the engine is resized all the same.
    if (auto built = s.createEncoder(pixelsWide, pixelsHigh, frameRate); !built.ok())
        s.logLine("workspace: encoder rebuild failed " + built.error().message);
    // A new encoder has no earlier frames to refer to, so the device needs a keyframe to start
    // decoding from.
    s.setNeedsKeyframe(true);
    engine->resizeCanvas(pixelsWide, pixelsHigh, frameRate);
    s.logLine("workspace: canvas resized to " + std::to_string(pixelsWide) + "x" + std::to_string(pixelsHigh));
}

}  // namespace velkora
