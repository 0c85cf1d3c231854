#include "workspace/engine/session/SessionWorkspaceDisplay.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "displays/topology/DisplayReading.h"
#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "foundation/text/UUIDText.h"
#include "foundation/WireJSON.h"
#include "platform/capture/CapturePermissions.h"
#include "sender/video/CaptureFramePath.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/video/DecodeCeiling.h"
#include "workspace/engine/session/SessionWorkspace.h"

namespace velkora {

SessionWorkspaceDisplay::SessionWorkspaceDisplay(Host& host, Collaborators collaborators, Services services)
    : host_(host),
      facts_(collaborators.facts),
      queue_(std::move(collaborators.queue)),
      reach_(std::move(collaborators.reach)),
      workspace_(collaborators.workspace),
      framePath_(collaborators.framePath),
      restarts_(std::move(collaborators.restarts)),
      displayConfiguration_(std::move(collaborators.displays)),
      permissions_(collaborators.permissions),
      services_(std::move(services)) {}

void SessionWorkspaceDisplay::handleRequest(const nlohmann::json& message) {
    const auto requestText = wire::readString(message, "request");
    const auto requestID = requestText ? canonicalUUIDString(*requestText) : std::nullopt;
    const auto action = wire::readString(message, "action");
    if (!requestID || !action || (*action != "create" && *action != "remove")) return;
    const auto size = parseWorkspaceExtendedDisplaySize(message);
    const bool create = *action == "create";
    if (create && !size) return;

    Request request;
    request.requestID = *requestID;
    request.create = create;
    request.generation = facts_.connectionGeneration;
    request.engine = workspace_.engine();
    request.serial = services_.displaySerial;
    if (facts_.mode != CaptureMode::window || !workspace_.engine() || !host_.canInjectInput() ||
        !canServe(request) || operationInFlight_ || !facts_.hello)
        return answerUnavailable(request.requestID);

    if (size) {
        const int maxPixels = int(std::max(facts_.hello->pixelsWide, facts_.hello->pixelsHigh));
        request.plan = ExtendDisplayPlan::make(maxPixels, size->width, size->height, size->shape, size->desktopSize);
        request.refreshRate = host_.frameRateFor(2 * request.plan->wide, 2 * request.plan->high);
    }
    operationInFlight_ = true;
    apply(std::move(request));
}

bool SessionWorkspaceDisplay::canServe(const Request& request) const {
    const auto engine = request.engine.lock();
    return facts_.videoEnabled && engine && workspace_.engine() == engine &&
           host_.isWindowControlAllowed(request.generation) && permissions_ && permissions_->screenRecordingGranted();
}

bool SessionWorkspaceDisplay::usable(const VirtualDisplay& display) const {
    if (!displayConfiguration_) return false;
    return DisplayReading::read(*displayConfiguration_, display.displayID()).usability().usable;
}

void SessionWorkspaceDisplay::apply(Request request) {
    if (!canServe(request)) return reply(request, "unavailable", std::nullopt);
    if (!request.create) {
        display_.set(nullptr);
        return reply(request, "removed", std::nullopt);
    }
    std::shared_ptr<VirtualDisplay> display = display_.get();
    if (display && !usable(*display)) {
        display_.set(nullptr);  // stale: a new one takes its place
        display.reset();
    }
    if (!request.plan) return reply(request, "unavailable", std::nullopt);
    if (!display) {
        const ExtendDisplayPlan& plan = *request.plan;
        VirtualDisplay::Parameters parameters;
        parameters.name = kDisplayName;
        parameters.pointsWide = plan.wide;
        parameters.pointsHigh = plan.high;
        parameters.maxPointsPerAxis = std::max({plan.wide, plan.high, plan.unscaledWide, plan.unscaledHigh});
        parameters.declaredSizeInMillimeters = virtualDisplayPhysicalSize(plan.unscaledWide, plan.unscaledHigh);
        parameters.refreshRate = request.refreshRate;
        parameters.identity = VirtualDisplayIdentity{request.serial, kProductID};
        if (services_.displays.monitors)
            display = VirtualDisplay::create(std::move(parameters), services_.displayOwner, services_.displays);
        if (!display) return reply(request, "unavailable", std::nullopt);
    }

    const auto paths = restarts_;
    if (!paths) return adoptWhenListed(std::move(request), std::move(display), false);
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = display->displayID();
    wait.limit = kListingLimit;
    // Moot once the session stopped or its connection is no longer the admitted one of the request; the
    // whole window-control test is made again on the queue once the wait ends.
    wait.abandoned = [reach = reach_, generation = request.generation] {
        auto self = reach();
        return !self || self->host_.isStopped() || !self->host_.isAdmittedFor(generation);
    };
    // The wait may keep its completion after answering; the display must not stay on the desktop with
    // it, so the answer takes the display out of the completion.
    auto held = std::make_shared<std::shared_ptr<VirtualDisplay>>(std::move(display));
    paths->waitForDisplayListed(std::move(wait), [reach = reach_, queue = queue_, request = std::move(request),
                                                  held](Status listed) mutable {
        // A session gone by then takes the display with it: it was never adopted.
        queue->post([reach, request = std::move(request), display = std::exchange(*held, nullptr),
                     listed = listed.ok()]() mutable {
            if (auto self = reach()) self->adoptWhenListed(std::move(request), std::move(display), listed);
        });
    });
}

void SessionWorkspaceDisplay::adoptWhenListed(Request request, std::shared_ptr<VirtualDisplay> display, bool listed) {
    Adopted adopted;
    if (listed && canServe(request) && usable(*display)) {
        std::string uuid = virtualDisplayUUID(display->identity());
        adopted = std::pair{display->displayID(), uuid};
        display_.set(std::move(display));
    }
    // Not adopted: this was the last reference to a display made for the request, which now goes.
    reply(request, adopted ? "ready" : "unavailable", std::move(adopted));
}

void SessionWorkspaceDisplay::reply(const Request& request, const std::string& status, Adopted adopted) {
    operationInFlight_ = false;
    if (!host_.isAdmittedFor(request.generation)) return;
    nlohmann::ordered_json message;
    message["type"] = "workspaceExtendedDisplayState";
    message["request"] = request.requestID;
    message["status"] = status;
    if (adopted) {
        message["display"] = adopted->first;
        message["uuid"] = adopted->second;
    }
    host_.sendControlMessage(message);
    // The device's catalog shows the displays as they are now.
    host_.refreshWindowCatalog();
}

void SessionWorkspaceDisplay::answerUnavailable(const std::string& requestID) {
    nlohmann::ordered_json message;
    message["type"] = "workspaceExtendedDisplayState";
    message["request"] = requestID;
    message["status"] = "unavailable";
    host_.sendControlMessage(message);
}

void SessionWorkspaceDisplay::scheduleCanvasResize(const DeviceHello& hello) {
    queue_->schedule(kCanvasResizeDelay, [reach = reach_, queue = queue_, wide = hello.pixelsWide,
                                          high = hello.pixelsHigh] {
        queue->post([reach, wide, high] {
            auto self = reach();
            if (!self) return;
            const auto& stored = self->facts_.hello;
            // A newer hello of another size has its own resize on the way.
            if (!stored || stored->pixelsWide != wide || stored->pixelsHigh != high) return;
            const CaptureSize size = windowCaptureSize(*stored, self->host_.quality(), self->host_.canvasPixelsPerPoint(stored->scale));
            self->resizeCanvas(size.width, size.height);
        });
    });
}

void SessionWorkspaceDisplay::resizeCanvas(int pixelsWide, int pixelsHigh) {
    const auto engine = workspace_.engine();
    if (facts_.mode != CaptureMode::window || !engine) return;
    framePath_.forgetLastFrame();
    host_.advanceCaptureGeneration();  // frames of the old size still in the encoder are dropped
    host_.invalidateVideoEncoder();
    host_.setCapturePixels(pixelsWide, pixelsHigh);
    // Its encode-size ceilings and frame-rate negotiation follow the new canvas, and so does the rate below.
    host_.noteCanvasCaptureStarted(pixelsWide, pixelsHigh);
    const int frameRate = host_.frameRateFor(pixelsWide, pixelsHigh);
    if (auto built = host_.buildVideoEncoder(pixelsWide, pixelsHigh, frameRate); !built.ok())
        host_.log("workspace: encoder rebuild failed " + built.error().message);
    host_.requestKeyframe();
    engine->resizeCanvas(pixelsWide, pixelsHigh, frameRate);
    host_.log("workspace: canvas resized to " + std::to_string(pixelsWide) + "x" + std::to_string(pixelsHigh));
}

}  // namespace velkora
