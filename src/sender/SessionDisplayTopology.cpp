#include "sender/SessionDisplayTopology.h"

#include <nlohmann/json.hpp>

#include "displays/DisplayReading.h"
#include "displays/DisplayTopologyLog.h"
#include "displays/VirtualDisplay.h"
#include "sender/CaptureRestartPaths.h"
#include "sender/SenderSession.h"
#include "sender/SessionWakeCapture.h"

namespace velkora {

namespace {

constexpr const char* kScreensDidWake = "screensDidWake";

}  // namespace

void SessionDisplayTopology::handleTopologyChange(SenderSession& s, const std::string& reason) {
    s.assertOnQueue("a display topology change");
    if (s.stoppedMirror_.get()) return;
    ++s.topologyGeneration_;
    s.logLine("displayDebug: topologyChanged reason=" + reason + " generation=" + std::to_string(s.topologyGeneration_));
    switch (s.mode()) {
        case CaptureMode::mirror:
            if (reason == kScreensDidWake) SessionWakeCapture::schedule(s, reason);
            return;
        case CaptureMode::extend: return scheduleHealthCheck(s, reason);
        case CaptureMode::window:
            // A failed restart of the carrier is left alone here.
            if (reason == kScreensDidWake && s.restartPaths_) s.restartPaths_->reattachWindowCarrier(s, [](Status) {});
            return;
    }
}

void SessionDisplayTopology::handleScreensDidWake(SenderSession& s) {
    handleTopologyChange(s, kScreensDidWake);
    sendDisplaySleep(s, false);
}

void SessionDisplayTopology::handleScreensDidSleep(SenderSession& s) { sendDisplaySleep(s, true); }

void SessionDisplayTopology::sendDisplaySleep(SenderSession& s, bool asleep) {
    if (s.stoppedMirror_.get() || !s.isSessionAdmitted() || !s.lastHello()) return;
    s.logLine(std::string("macPower: receiver told displayAsleep=") + (asleep ? "true" : "false"));
    nlohmann::ordered_json message;
    message["type"] = "macDisplaySleep";
    message["asleep"] = asleep;
    s.sendControlMessage(message);
}

void SessionDisplayTopology::scheduleHealthCheck(SenderSession& s, const std::string& reason) {
    auto display = s.currentVirtualDisplay();
    if (s.mode() != CaptureMode::extend || s.stoppedMirror_.get() || !display) return;
    s.queue_->schedule(kHealthCheckDelay, [box = s.selfBox_, generation = s.topologyGeneration_,
                                           id = display->displayID(), reason] {
        if (auto sender = box->load().lock()) checkHealth(*sender, generation, id, reason);
    });
}

void SessionDisplayTopology::checkHealth(SenderSession& s, uint64_t generation, uint32_t displayID,
                                         const std::string& reason) {
    // A newer change checks again; a display replaced meanwhile is not this check's.
    if (s.stoppedMirror_.get() || s.mode() != CaptureMode::extend || s.topologyGeneration_ != generation) return;
    auto display = s.currentVirtualDisplay();
    if (!display || display->displayID() != displayID || !s.displayConfiguration_) return;
    DisplayConfiguration& displays = *s.displayConfiguration_;

    if (!hasUsablePhysicalDisplay(displays, {displayID})) {
        const auto facts = displays.facts(displayID);
        if (facts.bounds.x != 0 || facts.bounds.y != 0) {
            s.logLine("displayDebug: no usable physical display \u2014 repositioning VD " + std::to_string(displayID) +
                      " to become main (origin 0,0)");
            display->holdOrigin(DisplayPoint{0, 0});
            logDisplayTopology(displays, reason, displayID, [&s](std::string_view line) { s.logLine(line); });
        }
    }

    const DisplayUsability usability = DisplayReading::read(displays, displayID).usability();
    if (usability.usable) return;
    if (s.readCaptureLifecycle().phase != CaptureLifecyclePhase::running) return;  // recovery or a pause owns it
    s.logLine("displayDebug: extend virtual display " + std::to_string(displayID) + " went stale after " + reason +
              " (stale(reason: \"" + usability.reason + "\")) with no SCK error \u2014 forcing capture recovery");
    if (!s.enterRecoveryFromRunningOrResuming()) return;
    s.releaseInjectorInput();
    if (auto stream = s.takeCaptureStream()) stream->stopCapture();  // a new capture generation begins
    s.scheduleCaptureRecovery();
}

}  // namespace velkora
