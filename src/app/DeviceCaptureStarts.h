#pragma once
// The capture starts of one device session as this program offers them: Mirror captures a display of
// this computer (when asked to check and no physical display is usable, after the readiness wait);
// Extend makes a virtual display for the device, waits until the capture listing shows it and captures it;
// Window starts the session's workspace engine and captures its carrier display.
#include <memory>

#include "displays/virtual/VirtualDisplay.h"
#include "foundation/Executor.h"
#include "sender/start/CaptureModeStarts.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/mirror/MirrorCaptureStart.h"
#include "sender/capture/ShareableContent.h"
#include "workspace/engine/session/WindowModeStart.h"

namespace velkora {

struct SenderSessionSelfBox;
class UserDefaults;

class DeviceCaptureStarts final : public CaptureModeStarts {
public:
    // What an Extend start uses: the program's virtual display services, its one capture listing and the
    // queue its listing waits run on.
    struct ExtendServices {
        VirtualDisplay::Services displays;
        std::shared_ptr<ShareableContent> content;
        std::shared_ptr<Scheduler> waits;
        UserDefaults* defaults = nullptr;
    };

    DeviceCaptureStarts(std::shared_ptr<MirrorCaptureStart> mirror, ExtendServices extend,
                        WindowModeStart::Services window)
        : mirror_(std::move(mirror)), extend_(std::move(extend)), window_(std::move(window)) {}
    // The session whose captures start here, through its capture-start host (the Window start through its
    // self box); set once, right after the session is made.
    void attach(CaptureStartHost::Reach session, std::shared_ptr<SenderSessionSelfBox> box,
                std::shared_ptr<Scheduler> queue) {
        session_ = std::move(session);
        box_ = std::move(box);
        queue_ = std::move(queue);
    }

    void startMirror(const ApplicationReadySession& session, uint64_t generation, bool checkUsableDisplay,
                     Done done) override;
    void startExtend(const ApplicationReadySession& session, uint64_t generation, Done done) override;
    void startWindow(const ApplicationReadySession& session, uint64_t generation, Done done) override;

private:
    // Each mode start claims its place in the session's capture as it begins (none once the session is gone).
    std::optional<uint64_t> claimStart() const;

    std::shared_ptr<MirrorCaptureStart> mirror_;
    ExtendServices extend_;
    WindowModeStart::Services window_;
    CaptureStartHost::Reach session_;
    std::shared_ptr<SenderSessionSelfBox> box_;
    std::shared_ptr<Scheduler> queue_;
};

}  // namespace velkora
