#pragma once
// The start-up of a sender session: waits for the Screen Recording permission, follows the session until a
// hello and an admission belong to the same, still current connection generation, starts the capture of
// the session's mode and, for Extend and Window mode, waits for the Accessibility permission. Runs its
// steps on the sender queue and reaches the session only through its capture-start host; it ends once,
// with `done`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/CapturePermissions.h"
#include "sender/start/CaptureModeStarts.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/handshake/HelloWait.h"

namespace velkora {

class SessionStartup : public std::enable_shared_from_this<SessionStartup> {
public:
    static constexpr Duration kPermissionPoll = std::chrono::seconds(2);

    using Done = std::function<void(Status)>;
    struct Reports {
        std::function<void(std::string_view)> log;
        std::function<void(std::string)> status;  // the owner's status text (main actor)
    };

    SessionStartup(CaptureStartHost::Reach session, std::shared_ptr<Scheduler> queue,
                   CapturePermissions& permissions, std::shared_ptr<CaptureModeStarts> starts, Reports reports,
                   Done done);
    void run();
    // Cancels the start-up: its next pause ends it with a cancellation.
    void cancel() { cancelled_ = true; }

private:
    void waitForScreenRecording(bool first);
    void follow();
    void startMode(ApplicationReadySession session, uint64_t admitted);
    void waitForAccessibility(bool first);
    void pause(Duration delay, std::function<void()> then);
    void finish(Status status);

    CaptureStartHost::Reach session_;
    std::shared_ptr<Scheduler> queue_;
    CapturePermissions& permissions_;
    std::shared_ptr<CaptureModeStarts> starts_;
    Reports reports_;
    Done done_;
    bool cancelled_ = false;
};

}  // namespace velkora
