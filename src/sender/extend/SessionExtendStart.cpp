// The Extend start: the Extend set-up runs for the session's hello with this component as its host, on
// the session's queue. The session holds the new display (so its stop lets it go) and posts the device's
// input to it; statuses, the shape in force, identity bumps and the test pattern reach the owner on the
// main actor. How the capture listing is waited for and how the capture is started are the caller's,
// passed in.
#include "sender/extend/ExtendDisplaySetup.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/session/SenderStatusSink.h"
#include "sender/extend/SessionExtend.h"

namespace velkora {

// The set-up's host for one start, joining the session's services with the caller's hooks for
// listing and capture. It reaches the component anew on each call, so a set-up that outlives the
// session sees a stale start and its remaining commands do nothing.
class SessionExtend::StartHost final : public ExtendSetupHost {
public:
    StartHost(Reach reach, std::shared_ptr<Scheduler> queue, StartHooks hooks)
        : reach_(std::move(reach)), queue_(std::move(queue)), hooks_(std::move(hooks)) {}

    bool isStaleStart(std::optional<uint64_t> generation) const override {
        auto extend = reach_();
        return !extend || extend->host_.isStaleStart(generation);
    }
    void publishStatus(std::string text) override {
        if (auto extend = reach_()) extend->host_.postStatus(std::move(text));
    }
    void publishShape(const ExtendDisplayShapePreference& preference) override {
        if (auto extend = reach_()) extend->publishShape(preference);
    }
    // The new offset is stored on the session's queue first, so the next start already asks for
    // it, whether or not the owner has handled the report. The posted task holds the sink itself
    // and never touches the component from the main actor.
    void reportIdentityBump(uint32_t offset) override {
        auto extend = reach_();
        if (!extend) return;
        extend->identity_.baseIdentityOffset = offset;
        MainActor::post([sink = extend->services_.statusSink, offset] {
            if (sink->onDisplayIdentityBumped) sink->onDisplayIdentityBumped(offset);
        });
    }
    void holdVirtualDisplay(std::shared_ptr<VirtualDisplay> display, std::optional<std::string>) override {
        if (auto extend = reach_()) extend->host_.holdDisplay(std::move(display));
    }
    // Without the hook the error comes back at once on the caller's stack; with it, the answer is
    // posted to the session's queue.
    void waitForDisplayListed(uint32_t displayID, std::function<void(std::optional<Error>)> done) override {
        if (!hooks_.waitForListed) return done(Error{"this computer cannot list its displays", ENODEV});
        hooks_.waitForListed(displayID, onQueue(std::move(done)));
    }
    void useInputDisplay(uint32_t displayID) override {
        if (auto extend = reach_()) extend->host_.useInputDisplay(displayID);
    }
    // A session that is gone gives a cancellation, while a missing capture hook gives a real
    // error, so the caller can tell an abandoned start from one this computer cannot do.
    void startCapture(uint32_t displayID, CaptureSize size, int frameRate, std::optional<uint64_t> generation,
                      std::function<void(std::optional<Error>)> done) override {
        auto extend = reach_();
        if (!extend) return done(startCancelled("the sender session is gone"));
        if (!hooks_.startCapture) return done(Error{"this computer has no screen capture", ENODEV});
        hooks_.startCapture(displayID, size, frameRate, generation, onQueue(std::move(done)));
    }

    // `listed` may never run, and it is passed on without the hop to the session's queue, so the
    // set-up can neither wait for it nor assume a thread.
    void listShareableDisplays(std::function<void(std::vector<uint32_t>)> listed) override {
        if (hooks_.listDisplays) hooks_.listDisplays(std::move(listed));
    }
    void showTestPattern(uint32_t displayID) override {
        if (auto extend = reach_()) extend->showTestPattern(displayID);
    }

    // Forms a deliberate cycle with the set-up's completion, which holds this host. The completion
    // breaks it by moving this pointer out.
    std::shared_ptr<ExtendDisplaySetup> setup;

private:
    // Runs `answer` on the session's queue while the session lives; a cancellation otherwise.
    Answer onQueue(std::function<void(std::optional<Error>)> answer) const {
        // The component is looked up inside the posted step, not when the answer arrives, so a
        // session that ends in between still turns the answer into a cancellation. The answer is
        // moved into that step, so the returned function is good for one call.
        return [reach = reach_, queue = queue_, answer = std::move(answer)](std::optional<Error> error) mutable {
            queue->post([reach, answer = std::move(answer), error = std::move(error)] {
                if (!reach()) return answer(startCancelled("the sender session is gone"));
                answer(error);
            });
        };
    }

    Reach reach_;
    std::shared_ptr<Scheduler> queue_;
    StartHooks hooks_;
};

// Always posts, even when called on the queue, so the set-up never begins on the caller's stack.
// `defaults` travels as a plain pointer and must stay valid until the set-up is finished with it.
void SessionExtend::start(DeviceHello hello, std::optional<uint64_t> generation, VirtualDisplay::Services displays,
                          UserDefaults* defaults, StartHooks hooks, std::function<void(Status)> done) {
    services_.queue->post([reach = reach_, hello = std::move(hello), generation, displays = std::move(displays),
                           defaults, hooks = std::move(hooks), done = std::move(done)]() mutable {
        if (auto extend = reach())
            extend->beginStart(std::move(hello), generation, std::move(displays), defaults, std::move(hooks),
                               std::move(done));
    });
}

// Gathers what the set-up needs from the session as it is now, then runs it with a host of its
// own. The request holds copies, so a preference changed during the start does not alter it.
void SessionExtend::beginStart(DeviceHello hello, std::optional<uint64_t> generation, VirtualDisplay::Services displays,
                               UserDefaults* defaults, StartHooks hooks, std::function<void(Status)> done) {
    auto queue = services_.queue;
    auto host = std::make_shared<StartHost>(reach_, queue, std::move(hooks));
    ExtendDisplaySetup::Request request;
    request.hello = std::move(hello);
    request.generation = generation;
    request.endpointName = identity_.endpointName;
    request.displaySerial = identity_.displaySerial;
    // Includes a bump reported by an earlier start, so a rebuild does not go back to the old
    // offset.
    request.baseIdentityOffset = identity_.baseIdentityOffset;
    request.peerID = host_.peerID();
    request.preference = shapePreference_;
    // The two scales multiply: a quality scale of 0.5 with an adaptive scale of 0.8 captures at
    // 0.4, and without an adaptive plan the factor 1.0 leaves the quality's scale as it is.
    request.captureScale = identity_.captureScale * host_.adaptiveRasterScale();
    // Asked later, when the capture size is known, so it looks the component up again; 60 stands
    // in once that is gone.
    request.frameRateFor = [reach = reach_](CaptureSize size) {
        auto extend = reach();
        return extend ? extend->host_.frameRateFor(size.width, size.height) : 60;
    };
    request.owner = identity_.registryOwner;
    // The set-up keeps its host alive; the host keeps the set-up until it ends.
    host->setup = std::make_shared<ExtendDisplaySetup>(
        std::move(request), *host, queue, std::move(displays), defaults,
        [host, queue, reach = reach_, done = std::move(done)](Result<ExtendDisplaySetup::Outcome> outcome) mutable {
            // The set-up may still be on the stack: it goes after this step.
            queue->post([setup = std::move(host->setup)] {});
            // A failed start records nothing, so the shape in force before it stays.
            if (auto extend = reach(); extend && outcome.ok()) {
                extend->recordShapeInForce(outcome->preference, outcome->preference.desktopSize);
                // The source is given in display pixels, the plan's points times the pixels per
                // point, beside the raster really captured. The quality's scale goes without the
                // adaptive factor, unlike in the request above.
                extend->host_.noteAdaptiveDisplayCapture(outcome->displayID,
                                                         pixelsAt(outcome->plan.wide, outcome->pixelsPerPoint),
                                                         pixelsAt(outcome->plan.high, outcome->pixelsPerPoint),
                                                         extend->identity_.captureScale, outcome->captureSize.width,
                                                         outcome->captureSize.height);
            }
            // Answers even when the component is gone, and after the records above, so a caller
            // that goes on from here finds the new shape in place.
            if (!outcome.ok()) return done(Unexpected<Error>{outcome.error()});
            done({});
        });
    // The set-up is stored in the host before it runs, so even a completion that comes during
    // run() finds it there to move out.
    host->setup->run();
}

}  // namespace velkora
