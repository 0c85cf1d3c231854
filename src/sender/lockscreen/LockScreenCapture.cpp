#include "sender/lockscreen/LockScreenCapture.h"

#include <cstdio>

#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

namespace {

// "1.5", "5.0": the delay of a freshness check in seconds, one decimal.
std::string freshnessDelayText(Duration delay) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(delay).count());
    return text;
}

}  // namespace

DisplayID LockScreenCapture::mainDisplay() const { return displays_ ? displays_->mainDisplay() : 0; }

void LockScreenCapture::start(int64_t view) {
    const uint32_t captured = host_.captureDisplayID();
    if (host_.mode() == CaptureMode::mirror && !host_.mirrorDisplayChosen() && captured != 0) {
        const DisplayID main = mainDisplay();
        if (main != 0 && main != captured) {
            const DisplayFacts facts = displays_->facts(main);
            const bool usable = facts.isOnline && facts.isActive && facts.mode.has_value();
            if (usable && !host_.programDisplays().count(main)) {
                host_.log("lockScreen: capturing display " + std::to_string(captured) + ", login window is on main " +
                          std::to_string(main) + " \u2014 moving");
                host_.scheduleWakeCapture("lockScreenMainDisplay");
            }
        }
    }
    if (!host_.captureLive() && captured != 0) host_.scheduleCaptureRecovery();
    for (size_t index = 0; index < kChecks.size(); ++index)
        queue_->schedule(kChecks[index], [reach = reach_, view, index] {
            if (auto self = reach()) self->check(view, index);
        });
}

void LockScreenCapture::check(int64_t view, size_t index) {
    if (!host_.viewLive(view) || host_.mode() != CaptureMode::mirror || host_.viewKeyframeSent()) return;
    const std::string after = freshnessDelayText(kChecks[index]);
    const std::string number = std::to_string(index + 1);
    const uint32_t captured = host_.captureDisplayID();
    if (host_.captureLive()) {
        host_.log("lockScreen: no new picture after " + after + "s \u2014 rebuilding capture (check " + number +
                  ") display=" + std::to_string(captured) + " main=" + std::to_string(mainDisplay()) +
                  " mainAsleep=" + (host_.displaysAsleep() ? "true" : "false"));
        host_.scheduleWakeCapture("lockScreenNoFreshFrame");
    } else if (captured != 0) {
        host_.log("lockScreen: no picture after " + after + "s, capture is down \u2014 recovering (check " + number + ")");
        host_.scheduleCaptureRecovery();
    }
}

}  // namespace velkora
