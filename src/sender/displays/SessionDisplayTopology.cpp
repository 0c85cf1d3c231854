#include "sender/displays/SessionDisplayTopology.h"

#include <nlohmann/json.hpp>

#include "displays/topology/DisplayReading.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "displays/virtual/VirtualDisplay.h"
#include "sender/capture/CaptureStream.h"
#include "sender/mirror/SessionWakeCapture.h"

namespace velkora {

namespace {

constexpr const char* kScreensDidWake = "screensDidWake";

}  // namespace

SessionDisplayTopology::SessionDisplayTopology(const SenderSessionFacts& facts, Host& host, Reach reach,
                                               std::shared_ptr<Scheduler> queue,
                                               std::shared_ptr<DisplayConfiguration> displays,
                                               SessionWakeCapture& wakeCapture)
    : facts_(facts),
      host_(host),
      reach_(std::move(reach)),
      queue_(std::move(queue)),
      displays_(std::move(displays)),
      wakeCapture_(wakeCapture) {}

void SessionDisplayTopology::handleTopologyChange(const std::string& reason) {
    host_.assertOnQueue("a display topology change");
    if (host_.isStopped()) return;
    ++generation_;
    host_.log("displayDebug: topologyChanged reason=" + reason + " generation=" + std::to_string(generation_));
    switch (facts_.mode) {
        case CaptureMode::mirror:
            if (reason == kScreensDidWake) wakeCapture_.schedule(reason);
            return;
        case CaptureMode::extend: return scheduleHealthCheck(reason);
        case CaptureMode::window:
            // A failed restart of the carrier is left alone here.
            if (reason == kScreensDidWake) host_.reattachWindowCarrier();
            return;
    }
}

void SessionDisplayTopology::handleScreensDidWake() {
    handleTopologyChange(kScreensDidWake);
    sendDisplaySleep(false);
}

void SessionDisplayTopology::handleScreensDidSleep() { sendDisplaySleep(true); }

void SessionDisplayTopology::sendDisplaySleep(bool asleep) {
    if (host_.isStopped() || !host_.isSessionAdmitted() || !facts_.hello) return;
    host_.log(std::string("hostPower: receiver told displayAsleep=") + (asleep ? "true" : "false"));
    nlohmann::ordered_json message;
    message["type"] = "macDisplaySleep";
    message["asleep"] = asleep;
    host_.sendControlMessage(message);
}

void SessionDisplayTopology::scheduleHealthCheck(const std::string& reason) {
    auto display = host_.extendDisplay();
    if (facts_.mode != CaptureMode::extend || host_.isStopped() || !display) return;
    queue_->schedule(kHealthCheckDelay, [reach = reach_, generation = generation_, id = display->displayID(), reason] {
        if (auto self = reach()) self->checkHealth(generation, id, reason);
    });
}

void SessionDisplayTopology::checkHealth(uint64_t generation, uint32_t displayID, const std::string& reason) {
    // A newer change checks again; a display replaced meanwhile is not this check's.
    if (host_.isStopped() || facts_.mode != CaptureMode::extend || generation_ != generation) return;
    auto display = host_.extendDisplay();
    if (!display || display->displayID() != displayID || !displays_) return;
    DisplayConfiguration& displays = *displays_;

    if (!hasUsablePhysicalDisplay(displays, {displayID})) {
        const auto facts = displays.facts(displayID);
        if (facts.bounds.x != 0 || facts.bounds.y != 0) {
            host_.log("displayDebug: no usable physical display \u2014 repositioning VD " + std::to_string(displayID) +
                      " to become main (origin 0,0)");
            display->holdOrigin(DisplayPoint{0, 0});
            logDisplayTopology(displays, reason, displayID, [this](std::string_view line) { host_.log(line); });
            host_.listShareableDisplays([reach = reach_](std::vector<uint32_t> ids) {
                if (auto self = reach()) self->host_.log(shareableDisplayIDsLine(ids));
            });
        }
    }

    const DisplayUsability usability = DisplayReading::read(displays, displayID).usability();
    if (usability.usable) return;
    if (host_.capturePhase() != CaptureLifecyclePhase::running) return;  // recovery or a pause owns it
    host_.log("displayDebug: extend virtual display " + std::to_string(displayID) + " went stale after " + reason +
              " (stale(reason: \"" + usability.reason + "\")) with no SCK error \u2014 forcing capture recovery");
    if (!host_.enterRecovery()) return;
    host_.releaseInjectedInput();
    if (auto stream = host_.takeCaptureStream()) stream->stopCapture();  // a new capture generation begins
    host_.scheduleCaptureRecovery();
}

}  // namespace velkora
