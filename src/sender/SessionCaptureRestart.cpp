#include "sender/SessionCaptureRestart.h"

#include <cerrno>

#include "displays/VirtualDisplay.h"
#include "sender/CaptureRestartPaths.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"

namespace velkora {

namespace {

Error noPathsToRestart() { return Error{"this session cannot start its capture again", ENOTSUP}; }

}  // namespace

SessionCaptureRestart::Done SessionCaptureRestart::onQueue(const SenderSession& session, Done done) {
    return [queue = session.queue_, done = std::move(done)](Status status) {
        if (queue->isCurrent()) return done(std::move(status));
        queue->post([done, status = std::move(status)] { done(status); });
    };
}

void SessionCaptureRestart::restart(SenderSession& session, std::optional<uint32_t> preferredMirror,
                                    Error missingDisplay, Done done, std::optional<CaptureSize> extendSize) {
    done = onQueue(session, std::move(done));
    if (!session.restartPaths_) return done(unexpected(noPathsToRestart()));
    switch (session.mode()) {
        case CaptureMode::extend:
            return restartExtend(session, std::move(missingDisplay), std::move(done), extendSize);
        case CaptureMode::mirror: return session.restartPaths_->restartMirror(session, preferredMirror, std::move(done));
        case CaptureMode::window: return session.restartPaths_->reattachWindowCarrier(session, std::move(done));
    }
}

void SessionCaptureRestart::restartExtend(SenderSession& session, Error missingDisplay, Done done,
                                          std::optional<CaptureSize> knownSize) {
    done = onQueue(session, std::move(done));
    auto paths = session.restartPaths_;
    if (!paths) return done(unexpected(noPathsToRestart()));
    auto display = session.currentVirtualDisplay();
    if (!display) return done(unexpected(std::move(missingDisplay)));
    const int pointsWide = display->pointsWide(), pointsHigh = display->pointsHigh();
    const uint32_t id = display->displayID();

    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.expectedPixels = std::pair{pointsWide * 2, pointsHigh * 2};
    wait.abandoned = [box = session.selfBox_, weak = std::weak_ptr<VirtualDisplay>(display)] {
        auto sender = box->load().lock();
        return !sender || sender->isStopped() || sender->currentVirtualDisplay() != weak.lock();
    };
    paths->waitForDisplayListed(std::move(wait), onQueue(session, [box = session.selfBox_, paths, id, pointsWide,
                                                                   pointsHigh, knownSize, done](Status listed) {
        auto sender = box->load().lock();
        if (!sender) return done(unexpected(startCancelled("the sender session is gone")));
        if (!listed.ok()) return done(listed);
        const CaptureSize size = knownSize ? *knownSize : extendCaptureSize(*sender, pointsWide, pointsHigh);
        paths->startDisplayCapture(*sender, id, size.width, size.height, std::nullopt, onQueue(*sender, done));
    }));
}

CaptureSize SessionCaptureRestart::extendCaptureSize(const SenderSession& session, int pointsWide, int pointsHigh) {
    const DeviceHello* hello = session.facts().helloOrNull();
    return pointCaptureSize(pointsWide, pointsHigh, qualityScale(session.settings_.quality), hello).size;
}

}  // namespace velkora
