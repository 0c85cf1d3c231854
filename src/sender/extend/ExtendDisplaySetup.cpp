#include "sender/extend/ExtendDisplaySetup.h"

#include <sstream>

#include "displays/virtual/DisplayPlacementMemory.h"
#include "displays/topology/DisplayReading.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "foundation/Log.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

std::string scaleText(double scale) {
    std::ostringstream text;
    text << scale;
    std::string s = text.str();
    if (s.find_first_of(".e") == std::string::npos) s += ".0";  // 2 reads "2.0"
    return s;
}

}  // namespace

ExtendDisplaySetup::ExtendDisplaySetup(Request request, ExtendSetupHost& host, std::shared_ptr<Scheduler> steps,
                                       VirtualDisplay::Services services, UserDefaults* defaults, Done done)
    : request_(std::move(request)), host_(host), steps_(std::move(steps)), services_(std::move(services)),
      defaults_(defaults),
      done_(std::move(done)) {}

void ExtendDisplaySetup::log(const std::string& line) const {
    if (services_.log) services_.log(line);
    else velkora::log(line);
}

bool ExtendDisplaySetup::stale() {
    if (!host_.isStaleStart(request_.generation)) return false;
    finish(Unexpected<Error>{startCancelled("the Extend start is no longer current")});
    return true;
}

void ExtendDisplaySetup::finish(Result<Outcome> outcome) {
    if (!done_) return;
    if (!outcome.ok()) host_.holdVirtualDisplay(nullptr, std::nullopt);
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(outcome));
}

void ExtendDisplaySetup::run() {
    const DeviceHello& hello = request_.hello;
    log("phone hello: " + std::to_string(hello.pixelsWide) + "x" + std::to_string(hello.pixelsHigh) + " @" +
        scaleText(hello.scale) + "x");
    ExtendDisplayShapePreference preference = request_.preference;
    if (!request_.peerID.empty() && defaults_)
        if (auto stored = ExtendDisplayShapePreference::load(*defaults_, request_.peerID)) preference = *stored;
    outcome_.preference = preference;
    host_.publishShape(preference);

    outcome_.plan = planExtendDisplay(hello, preference);
    declared_ = virtualDisplayPhysicalSize(outcome_.plan.unscaledWide, outcome_.plan.unscaledHigh);
    outcome_.pixelsPerPoint = VirtualDisplay::pixelsPerPointFor(services_.monitors, hello.scale);
    const auto capture = extendDisplayCaptureSize(pixelsAt(outcome_.plan.wide, outcome_.pixelsPerPoint),
                                                  pixelsAt(outcome_.plan.high, outcome_.pixelsPerPoint),
                                                  request_.captureScale, &hello);
    if (capture.logLine) log(*capture.logLine);
    outcome_.captureSize = capture.size;
    outcome_.frameRate = request_.frameRateFor ? request_.frameRateFor(capture.size) : 60;
    outcome_.baseIdentityOffset = request_.baseIdentityOffset;
    name_ = extendDisplayName(request_.endpointName, hello);
    key_ = extendDisplayKey(hello, request_.displaySerial);
    storedError_ = virtualDisplayNotCreated();

    IdentityProbe probe;
    if (services_.registry)
        probe = probeIdentityOffsets(*services_.registry, request_.displaySerial, request_.baseIdentityOffset,
                                     request_.owner);
    else
        probe.offsets = {request_.baseIdentityOffset};
    if (probe.logHeld) log(probe.heldLine);
    if (probe.offsets.empty()) return finish(Unexpected<Error>{storedError_});
    candidates_ = probe.offsets;
    attempt();
}

void ExtendDisplaySetup::attempt() {
    if (stale()) return;
    const uint32_t offset = candidates_[candidate_];
    const ExtendDisplayPlan& plan = outcome_.plan;
    DisplayConfiguration* displays = services_.displays;

    VirtualDisplay::Parameters parameters;
    parameters.name = name_;
    parameters.pointsWide = plan.wide;
    parameters.pointsHigh = plan.high;
    parameters.maxPointsPerAxis = std::max({plan.wide, plan.high, plan.unscaledWide, plan.unscaledHigh});
    parameters.statedScale = request_.hello.scale;
    parameters.declaredSizeInMillimeters = declared_;
    parameters.refreshRate = outcome_.frameRate;
    parameters.identity = extendDisplayIdentity(request_.displaySerial, offset);
    // The desktop's coordinates are pixels.
    if (displays && defaults_ && hasUsablePhysicalDisplay(*displays, {}))
        parameters.originTarget = rememberedDisplayOrigin(
            *defaults_, *displays, key_,
            DisplaySize{double(pixelsAt(plan.wide, outcome_.pixelsPerPoint)), double(pixelsAt(plan.high, outcome_.pixelsPerPoint))});
    if (displays && defaults_)
        parameters.onOriginChange = [defaults = defaults_, displays, key = key_](DisplayPoint origin, DisplaySize size) {
            saveDisplayOrigin(*defaults, *displays, key, DisplayRect{origin.x, origin.y, size.width, size.height});
        };
    auto display = VirtualDisplay::create(std::move(parameters), request_.owner, services_);
    if (!display) return attemptFailed();
    if (stale()) return;  // `display` goes with this scope
    host_.holdVirtualDisplay(display, key_);
    const uint32_t id = display->displayID();
    host_.waitForDisplayListed(id, [self = shared_from_this(), display = std::move(display)](std::optional<Error> error) mutable {
        self->listed(std::move(display), std::move(error));
    });
}

void ExtendDisplaySetup::attemptFailed() {
    const uint32_t offset = candidates_[candidate_];
    log("virtual display creation failed (identity +" + std::to_string(offset) + ", attempt " +
        std::to_string(attemptCount_ + 1) + ") — retrying");
    host_.publishStatus("Preparing virtual display…");
    const int limit = candidate_ == 0 ? kFirstIdentityAttempts : kLaterIdentityAttempts;
    if (attemptCount_ + 1 >= limit) {
        if (candidate_ + 1 >= candidates_.size())
            return finish(Unexpected<Error>{poisoned_ ? savedStateBlocksDisplays() : storedError_});
        ++candidate_;
        attemptCount_ = 0;
        return attempt();
    }
    ++attemptCount_;
    steps_->schedule(kRetryPause, [self = shared_from_this()] { self->attempt(); });
}

void ExtendDisplaySetup::listed(std::shared_ptr<VirtualDisplay> display, std::optional<Error> error) {
    if (!done_) return;
    if (!error && services_.displays) {
        const DisplayReading reading = DisplayReading::read(*services_.displays, display->displayID());
        if (!reading.usability().usable) error = virtualDisplayNotUsable();
    }
    if (error) {
        // Gone before anything else is tried, so the next identity's display takes its place.
        display.reset();
        host_.holdVirtualDisplay(nullptr, std::nullopt);
        if (isCancellation(*error)) return finish(Unexpected<Error>{*error});
        if (error->code == senderstart::kNoCapturableDisplays || error->code == senderstart::kCaptureServiceSilent)
            return finish(Unexpected<Error>{*error});
        if (stale()) return;
        log("virtual display (identity +" + std::to_string(candidates_[candidate_]) +
            ") never came online — trying a fresh identity");
        host_.publishStatus("Display blocked by saved display state — trying a fresh identity…");
        return nextCandidate(*error);
    }
    if (stale()) return;
    const uint32_t offset = candidates_[candidate_];
    if (candidate_ > 0 && poisoned_) {
        log("display identity +" + std::to_string(offset) +
            " came online — the previous one is poisoned by saved system state; persisting the offset");
        outcome_.baseIdentityOffset = offset;
        host_.reportIdentityBump(offset);
    }
    host_.useInputDisplay(display->displayID());
    outcome_.displayID = display->displayID();
    host_.startCapture(display->displayID(), outcome_.captureSize, outcome_.frameRate, request_.generation,
                       [self = shared_from_this()](std::optional<Error> error) {
                           if (error) return self->finish(Unexpected<Error>{*error});
                           if (self->services_.displays) {
                               logDisplayTopology(*self->services_.displays, "setupExtend", self->outcome_.displayID,
                                                  [self](std::string_view line) { self->log(std::string(line)); });
                               // The burst closes with what the capture listing shows, once it answers.
                               self->host_.listShareableDisplays([log = self->services_.log](std::vector<uint32_t> ids) {
                                   const std::string line = shareableDisplayIDsLine(ids);
                                   if (log) log(line);
                                   else velkora::log(line);
                               });
                           }
                           self->host_.showTestPattern(self->outcome_.displayID);
                           self->finish(self->outcome_);
                       });
}

void ExtendDisplaySetup::nextCandidate(Error reason) {
    poisoned_ = true;
    storedError_ = std::move(reason);
    if (candidate_ + 1 >= candidates_.size()) return finish(Unexpected<Error>{savedStateBlocksDisplays()});
    ++candidate_;
    attemptCount_ = 0;
    attempt();
}

}  // namespace velkora
