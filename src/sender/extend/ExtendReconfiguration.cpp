#include "sender/extend/ExtendReconfiguration.h"

#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

void ExtendReconfiguration::reconfigure(DeviceHello hello, std::function<void()> then) {
    if (host_.isStopped() || !host_.beginGeometryRebuild()) {
        if (then) then();
        return;
    }
    if (then) waiting_.push_back(std::move(then));
    pass(std::move(hello));
}

void ExtendReconfiguration::pass(DeviceHello hello) {
    if (host_.isStopped()) return end();
    host_.log("reconfiguring for " + std::to_string(hello.pixelsWide) + "x" + std::to_string(hello.pixelsHigh));
    host_.bumpCaptureGeneration(true);
    host_.stopCaptureStream([self = shared_from_this(), hello]() mutable {
        self->host_.invalidateEncoder();
        self->host_.requestKeyframe();
        self->host_.resizeVirtualDisplay(hello, [self, hello](Result<bool> resized) mutable {
            if (!resized.ok()) {
                if (isCancellation(resized.error())) return self->end();
                self->host_.log("resize path failed (" + resized.error().message + ") — falling back to a full rebuild");
                return self->fullRebuild(std::move(hello));
            }
            if (!*resized) return self->fullRebuild(std::move(hello));
            self->check(std::move(hello));
        });
    });
}

void ExtendReconfiguration::fullRebuild(DeviceHello hello) {
    host_.releaseVirtualDisplay();
    host_.setUpVirtualDisplay(hello, [self = shared_from_this(), hello](Status status) mutable {
        if (!status.ok()) {
            if (isCancellation(status.error())) return self->end();
            self->host_.log("reconfigure failed: " + status.error().message);
            self->host_.publishStatus("Rotation failed: " + status.error().message);
            return self->end();
        }
        self->check(std::move(hello));
    });
}

void ExtendReconfiguration::check(DeviceHello hello) {
    if (auto newest = host_.lastHello();
        newest && (newest->pixelsWide != hello.pixelsWide || newest->pixelsHigh != hello.pixelsHigh))
        return pass(std::move(*newest));
    if (auto attempted = host_.lastAttemptedPlan()) {
        const auto wanted = extendPlan(hello);
        if (attempted->wide != wanted.wide || attempted->high != wanted.high) {
            host_.log("extend preference changed during reconfigure — running again");
            return pass(std::move(hello));
        }
    }
    end();
}

void ExtendReconfiguration::end() {
    host_.finishCaptureRebuild();
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& then : waiting) then();
}

ExtendDisplayPlan ExtendReconfiguration::extendPlan(const DeviceHello& hello) {
    if (const std::string peer = host_.peerID(); !peer.empty())
        if (auto stored = ExtendDisplayShapePreference::load(defaults_, peer)) host_.setShapePreference(*stored);
    return planExtendDisplay(hello, host_.shapePreference());
}

void ExtendReconfiguration::handleShapeRequest(const ExtendDisplayShapePreference& preference, const DeviceHello& hello) {
    if (preference == host_.shapePreference()) return host_.sendExtendShapeState();
    host_.setShapePreference(preference);
    if (const std::string peer = host_.peerID(); !peer.empty()) saveExtendShape(defaults_, preference, peer);
    host_.publishShape(preference);
    if (host_.mode() != CaptureMode::extend || !host_.hasVirtualDisplay()) return host_.sendExtendShapeState();
    reconfigure(hello, [self = shared_from_this()] {
        self->host_.publishShape(self->host_.effectiveShapePreference());
        self->host_.sendExtendShapeState();
    });
}

}  // namespace velkora
