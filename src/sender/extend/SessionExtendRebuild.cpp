// The Extend display rebuilt for a new device size or shape, with this component as the rebuild's host.
// The rebuild holds the capture through the rebuild arbiter, resizes the display in place (with a
// rollback) and, when that cannot be kept, lets the display go and runs the Extend set-up anew for the
// admitted connection. Calls come on the session's queue; each reaches the component while its session
// lives, so a rebuild that outlives its session finds it stopped.
#include <cerrno>

#include "sender/start/CaptureModeStarts.h"
#include "sender/extend/ExtendReconfiguration.h"
#include "sender/media/SenderMediaPipeline.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/extend/SessionExtend.h"

namespace velkora {

// Bridges the rebuild steps of ExtendReconfiguration to the component and its session. Each call
// looks the component up again instead of keeping it; once it is gone, commands do nothing,
// queries give a neutral answer, and steps that take a `done` still answer, so a waiting rebuild
// is never left hanging. The reconfiguration refers back to this host, so steps that wait for an
// answer capture the host itself to keep both alive.
class SessionExtend::RebuildHost final : public ExtendRebuildHost, public std::enable_shared_from_this<RebuildHost> {
public:
    // The reconfiguration receives a reference to this host while the host is still being
    // constructed. `reach_` and `queue_` are already set by then, but shared_from_this() works
    // only after make_shared has returned.
    RebuildHost(Reach reach, std::shared_ptr<Scheduler> queue, UserDefaults& defaults)
        : reach_(std::move(reach)), queue_(std::move(queue)),
          reconfiguration_(std::make_shared<ExtendReconfiguration>(*this, defaults)) {}

    ExtendReconfiguration& reconfiguration() { return *reconfiguration_; }

    // A missing component counts as stopped, so a rebuild needs just this one check after a wait.
    bool isStopped() const override {
        auto extend = reach_();
        return !extend || extend->host_.stopped();
    }
    // False also when the component is gone: no claim was taken then, and there is none to
    // release.
    bool beginGeometryRebuild() override {
        auto extend = reach_();
        return extend && extend->host_.beginGeometryRebuild();
    }
    void finishCaptureRebuild() override {
        if (auto extend = reach_()) extend->host_.finishCaptureRebuild();
    }
    void bumpCaptureGeneration(bool clearHeldFrame) override {
        if (auto extend = reach_()) extend->host_.bumpCaptureGeneration(clearHeldFrame);
    }
    // The session's stop takes no callback, so `done` runs at once on the caller's stack. It runs
    // even without a component, which lets the rebuild go on and find the session stopped.
    void stopCaptureStream(std::function<void()> done) override {
        if (auto extend = reach_()) extend->host_.stopCaptureStream();
        done();
    }
    void invalidateEncoder() override {
        if (auto extend = reach_()) extend->host_.invalidateEncoder();
    }
    void requestKeyframe() override {
        if (auto extend = reach_()) extend->host_.requestKeyframe();
    }
    // The plan is worked out here from the hello, then handed to the component's in-place resize.
    // A false answer asks for a new display, while an error such as the cancellation below means
    // there is no session left to make one for.
    void resizeVirtualDisplay(const DeviceHello& hello, std::function<void(Result<bool>)> done) override {
        auto extend = reach_();
        if (!extend) return done(unexpected(startCancelled("the sender session is gone")));
        const ExtendDisplayPlan plan = reconfiguration_->extendPlan(hello);
        extend->resize(hello, plan, [keep = shared_from_this(), done = std::move(done)](Result<bool> resized) {
            done(std::move(resized));
        });
    }
    std::string peerID() const override {
        auto extend = reach_();
        return extend ? extend->host_.peerID() : std::string();
    }
    void releaseVirtualDisplay() override {
        if (auto extend = reach_()) extend->host_.holdDisplay(nullptr);
    }
    // Runs the ordinary Extend start again for the connection that is ready now. The generation is
    // read at this moment, not when the rebuild began, so a reconnection during the rebuild is
    // started under its own generation. Without a ready connection the step ends as a
    // cancellation.
    void setUpVirtualDisplay(const DeviceHello& hello, std::function<void(Status)> done) override {
        auto extend = reach_();
        if (!extend) return done(unexpected(startCancelled("the sender session is gone")));
        const auto generation = extend->host_.readyGeneration();
        if (!generation) return done(unexpected(startCancelled("the session is not ready")));
        // A reference into the component, valid because `extend` holds the component until this
        // method returns.
        const auto& starts = extend->services_.modeStarts;
        if (!starts) return done(unexpected(Error{"this computer cannot make a display for the device", ENOTSUP}));
        starts->startExtend(ApplicationReadySession{hello, *generation}, *generation,
                            completeOnQueue(queue_, [keep = shared_from_this(), done = std::move(done)](Status status) {
                                done(std::move(status));
                            }));
    }
    // Read from the session's facts on each call, so a hello that arrived while a step waited is
    // the one returned.
    std::optional<DeviceHello> lastHello() const override {
        auto extend = reach_();
        return extend ? extend->facts_.hello : std::nullopt;
    }
    // Set by resize() before the mode is applied, so it also names a plan that failed and was
    // rolled back.
    std::optional<ExtendDisplayPlan> lastAttemptedPlan() const override {
        auto extend = reach_();
        return extend ? extend->lastAttemptedPlan_ : std::nullopt;
    }
    CaptureMode mode() const override {
        auto extend = reach_();
        return extend ? extend->facts_.mode : CaptureMode::extend;
    }
    bool hasVirtualDisplay() const override {
        auto extend = reach_();
        return extend && extend->host_.heldDisplay();
    }
    ExtendDisplayShapePreference shapePreference() const override {
        auto extend = reach_();
        return extend ? extend->shapePreference_ : ExtendDisplayShapePreference{};
    }
    // Changes the stored preference only; telling the owner and telling the device are the
    // separate calls publishShape and sendExtendShapeState.
    void setShapePreference(const ExtendDisplayShapePreference& preference) override {
        if (auto extend = reach_()) extend->shapePreference_ = preference;
    }
    ExtendDisplayShapePreference effectiveShapePreference() const override {
        auto extend = reach_();
        return extend ? extend->effectiveShapePreference() : ExtendDisplayShapePreference{};
    }
    void publishShape(const ExtendDisplayShapePreference& preference) override {
        if (auto extend = reach_()) extend->publishShape(preference);
    }
    void sendExtendShapeState() override {
        if (auto extend = reach_()) extend->sendShapeState();
    }
    void publishStatus(std::string text) override {
        if (auto extend = reach_()) extend->host_.postStatus(std::move(text));
    }
    void log(const std::string& line) override {
        if (auto extend = reach_()) extend->host_.log(line);
    }

private:
    // The component owns this host through `rebuild_`, so a strong pointer back would keep both
    // alive for good.
    Reach reach_;
    std::shared_ptr<Scheduler> queue_;
    // Declared last, so it is built after the members above and destroyed before them.
    std::shared_ptr<ExtendReconfiguration> reconfiguration_;
};

// Made on first use and then kept, so later requests reach the same reconfiguration and can find a
// rebuild already running. The creation is not locked, so callers must be on the session's queue.
SessionExtend::RebuildHost& SessionExtend::rebuild() {
    if (!rebuild_) rebuild_ = std::make_shared<RebuildHost>(reach_, services_.queue, services_.defaults);
    return *rebuild_;
}

void SessionExtend::reconfigure(DeviceHello hello, std::function<void()> then) {
    // While a step waits, its answer holds the rebuild host (and with it the reconfiguration) alive.
    rebuild().reconfiguration().reconfigure(std::move(hello), std::move(then));
}

// A request that comes before the device's hello, or after the stop, is dropped here and not kept
// for later, since the shape can be applied only to a known device.
void SessionExtend::applyShapeRequest(const ExtendDisplayShapePreference& preference) {
    host_.assertOnQueue("applying the device's Extend shape");
    if (!facts_.hello || host_.stopped()) return;
    rebuild().reconfiguration().handleShapeRequest(preference, *facts_.hello);
}

}  // namespace velkora
