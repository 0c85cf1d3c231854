/*
 * Runs an Extend set-up with a session behind it. start hops to the session's queue, copies what
 * the set-up needs from the session into a request, then creates the host and the set-up, which
 * own each other until the completion breaks the cycle. While it runs, the set-up calls back into
 * the host, whose methods load the session again through its box and do without it when it is
 * gone. Waiting and capturing go out through the hooks, and their answers return by way of
 * onQueue.
 */
#include "sender/SessionExtendStart.h"

#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"

namespace velkora {

SessionExtendStart::SessionExtendStart(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue,
                                       Hooks hooks)
    : box_(std::move(box)), queue_(std::move(queue)), hooks_(std::move(hooks)) {}

void SessionExtendStart::start(const std::shared_ptr<SenderSession>& session, DeviceHello hello,
                               std::optional<uint64_t> generation, VirtualDisplay::Services displays,
                               UserDefaults* defaults, Hooks hooks, std::function<void(Status)> done) {
    SenderSession::postThroughSelfBox(session->selfBox(), session->queue(), [hello = std::move(hello), generation,
                                                                             displays = std::move(displays), defaults,
                                                                             hooks = std::move(hooks),
                                                                             done = std::move(done)](SenderSession& s) mutable {
        auto queue = s.queue_;
        auto host = std::make_shared<SessionExtendStart>(s.selfBox(), queue, std::move(hooks));
        ExtendDisplaySetup::Request request;
        request.hello = std::move(hello);
        request.generation = generation;
        request.endpointName = s.endpointName();
        request.displaySerial = s.settings_.displaySerial;
        request.baseIdentityOffset = s.settings_.baseIdentityOffset;
        request.preference = s.extendShapePreference();
        request.captureScale = qualityScale(s.settings_.quality);
        // Holds the box and not the session, so the request does not keep the session alive; once
        // it is gone the rate falls back to 60.
        request.frameRateFor = [box = s.selfBox()](CaptureSize size) {
            auto sender = box->load().lock();
            return sender ? sender->targetFrameRate(size.width, size.height).fps : 60;
        };
        request.owner = &s;
        // The set-up keeps its host alive; the host keeps the set-up until it ends.
        host->setup_ = std::make_shared<ExtendDisplaySetup>(
            std::move(request), *host, queue, std::move(displays), defaults,
            [host, queue, done = std::move(done)](Result<ExtendDisplaySetup::Outcome> outcome) mutable {
                // The set-up may still be on the stack: it goes after this step.
                queue->post([setup = std::move(host->setup_)] {});
                // The session takes over the resulting preference before done runs, so done
                // already sees it. A failed set-up leaves both values alone, and done is called
                // even if the session is gone.
                if (auto sender = host->session(); sender && outcome.ok()) {
                    sender->setExtendShapePreference(outcome->preference);
                    sender->setReachedDesktopSize(outcome->preference.desktopSize);
                }
                if (!outcome.ok()) return done(Unexpected<Error>{outcome.error()});
                done({});
            });
        // Runs only after setup_ is assigned: the completion moves setup_ out of the host, so an
        // early end must find it there.
        host->setup_->run();
    });
}

std::shared_ptr<SenderSession> SessionExtendStart::session() const { return box_->load().lock(); }

// Whether the session lives is tested inside the posted step, not when the answer arrives. If a
// hook reports success and the session goes before the step runs, the caller gets a cancellation
// instead of that success. The returned function moves its callback out, so it is good for one
// call.
SessionExtendStart::Answer SessionExtendStart::onQueue(std::function<void(std::optional<Error>)> answer) const {
    return [box = box_, queue = queue_, answer = std::move(answer)](std::optional<Error> error) mutable {
        queue->post([box, answer = std::move(answer), error = std::move(error)] {
            if (!box->load().lock()) return answer(startCancelled("the sender session is gone"));
            answer(error);
        });
    };
}

// A session that is gone counts as stale, so the set-up needs no separate check for it.
bool SessionExtendStart::isStaleStart(std::optional<uint64_t> generation) const {
    auto sender = session();
    return !sender || sender->isStaleStart(generation);
}

void SessionExtendStart::publishStatus(std::string text) {
    if (auto sender = session()) sender->postStatus(std::move(text));
}

void SessionExtendStart::publishShape(const ExtendDisplayShapePreference& preference) {
    // The closure takes the sink along, so the step on the main actor does not touch the session.
    if (auto sender = session())
        SenderSession::runOnMainActor([sink = sender->statusSink_, preference] {
            if (sink->onExtendShapeChanged) sink->onExtendShapeChanged(preference);
        });
}

void SessionExtendStart::reportIdentityBump(uint32_t offset) {
    auto sender = session();
    if (!sender) return;
    // Stored on the queue before the owner hears of it. The next start reads its base offset from
    // these settings, so after a bump to 3 it begins at 3.
    sender->settings_.baseIdentityOffset = offset;
    SenderSession::runOnMainActor([sink = sender->statusSink_, offset] {
        if (sink->onDisplayIdentityBumped) sink->onDisplayIdentityBumped(offset);
    });
}

void SessionExtendStart::holdVirtualDisplay(std::shared_ptr<VirtualDisplay> display, std::optional<std::string>) {
    if (auto sender = session()) sender->setVirtualDisplay(std::move(display));
}

void SessionExtendStart::waitForDisplayListed(uint32_t displayID, std::function<void(std::optional<Error>)> done) {
    // Without the hook the error is answered within this call, not through the queue.
    if (!hooks_.waitForListed) return done(Error{"this computer cannot list its displays", ENODEV});
    hooks_.waitForListed(displayID, onQueue(std::move(done)));
}

void SessionExtendStart::useInputDisplay(uint32_t displayID) {
    auto sender = session();
    if (!sender) return;
    auto injector = sender->makeInputInjector(displayID);
    // The previous injector lets go of what it holds before it is replaced; if the same one came
    // back, nothing is released.
    const auto& previous = static_cast<const SenderSession&>(*sender).inputInjector();
    if (previous && previous != injector) previous->releaseAll();
    sender->setInputInjector(std::move(injector));
}

void SessionExtendStart::startCapture(uint32_t displayID, CaptureSize size, int frameRate,
                                      std::optional<uint64_t> generation, std::function<void(std::optional<Error>)> done) {
    // The local pointer keeps the session alive while the hook uses the reference. A missing
    // session is answered as a cancellation, a missing hook as a device error.
    auto sender = session();
    if (!sender) return done(startCancelled("the sender session is gone"));
    if (!hooks_.startCapture) return done(Error{"this computer has no screen capture", ENODEV});
    hooks_.startCapture(*sender, displayID, size, frameRate, generation, onQueue(std::move(done)));
}

}  // namespace velkora
