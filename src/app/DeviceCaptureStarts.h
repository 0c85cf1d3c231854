#pragma once
// The capture starts of one device session as this program offers them: Mirror captures a display of
// this computer; Extend and Window end with an error the user reads, since the program makes neither
// virtual displays nor window workspaces yet.
#include <memory>

#include "foundation/Executor.h"
#include "sender/CaptureModeStarts.h"
#include "sender/MirrorCaptureStart.h"

namespace velkora {

struct SenderSessionSelfBox;

class DeviceCaptureStarts final : public CaptureModeStarts {
public:
    explicit DeviceCaptureStarts(std::shared_ptr<MirrorCaptureStart> mirror) : mirror_(std::move(mirror)) {}
    // The session whose captures start here; set once, right after the session is made.
    void attach(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue) {
        box_ = std::move(box);
        queue_ = std::move(queue);
    }

    void startMirror(const ApplicationReadySession& session, uint64_t generation, bool checkUsableDisplay,
                     Done done) override;
    void startExtend(const ApplicationReadySession& session, uint64_t generation, Done done) override;
    void startWindow(const ApplicationReadySession& session, uint64_t generation, Done done) override;

private:
    std::shared_ptr<MirrorCaptureStart> mirror_;
    std::shared_ptr<SenderSessionSelfBox> box_;
    std::shared_ptr<Scheduler> queue_;
};

}  // namespace velkora
