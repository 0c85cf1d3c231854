#pragma once
// A session's Extend display rebuilt for a new device size or shape: the session as the rebuild's host.
// The rebuild holds the capture through the session's rebuild arbiter, resizes the display in place
// (with a rollback) and, when that cannot be kept, lets the display go and runs the Extend set-up anew for
// the admitted connection. Calls come on the session's queue; each loads the session through its self
// box, so a rebuild that outlives its session finds it stopped.
#include <memory>

#include "sender/ExtendReconfiguration.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;
class Scheduler;

class SessionExtendRebuild final : public ExtendRebuildHost, public std::enable_shared_from_this<SessionExtendRebuild> {
public:
    SessionExtendRebuild(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue,
                         UserDefaults& defaults);
    // Starts a rebuild for `hello` unless one runs (which picks the newest hello up) (queue).
    void reconfigure(DeviceHello hello);

    bool isStopped() const override;
    bool beginGeometryRebuild() override;
    void finishCaptureRebuild() override;
    void bumpCaptureGeneration(bool clearHeldFrame) override;
    void stopCaptureStream(std::function<void()> done) override;
    void invalidateEncoder() override;
    void requestKeyframe() override;
    void resizeVirtualDisplay(const DeviceHello& hello, std::function<void(Result<bool>)> done) override;
    void releaseVirtualDisplay() override;
    void setUpVirtualDisplay(const DeviceHello& hello, std::function<void(Status)> done) override;
    std::optional<DeviceHello> lastHello() const override;
    std::optional<ExtendDisplayPlan> lastAttemptedPlan() const override;
    CaptureMode mode() const override;
    bool hasVirtualDisplay() const override;
    ExtendDisplayShapePreference shapePreference() const override;
    void setShapePreference(const ExtendDisplayShapePreference& preference) override;
    ExtendDisplayShapePreference effectiveShapePreference() const override;
    void publishShape(const ExtendDisplayShapePreference& preference) override;
    void sendExtendShapeState() override;
    void publishStatus(std::string text) override;
    void log(const std::string& line) override;

    ExtendReconfiguration& reconfiguration() { return *reconfiguration_; }

private:
    std::shared_ptr<SenderSession> session() const;

    std::shared_ptr<SenderSessionSelfBox> box_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<ExtendReconfiguration> reconfiguration_;
};

}  // namespace velkora
