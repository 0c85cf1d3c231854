#pragma once
// A session's Extend start: runs the Extend set-up for the session's hello with the session as its host,
// on the session's queue. The session holds the new display (so its stop lets it go), posts the device's
// input to it, and reports statuses, the shape in force and identity bumps to its owner on the main actor.
// How the capture listing is waited for and how the capture is started are the start-up's, passed in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "displays/VirtualDisplay.h"
#include "foundation/Result.h"
#include "sender/DecodeCeiling.h"
#include "sender/DeviceHello.h"
#include "sender/ExtendDisplaySetup.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;
class UserDefaults;

class SessionExtendStart final : public ExtendSetupHost, public std::enable_shared_from_this<SessionExtendStart> {
public:
    using Answer = std::function<void(std::optional<Error>)>;
    struct Hooks {
        // Waits until the capture listing shows the display (up to 45 s); `done` once, on any thread.
        std::function<void(uint32_t displayID, Answer done)> waitForListed;
        // Starts the session's capture of the display; called on the session's queue, `done` once anywhere.
        std::function<void(SenderSession& session, uint32_t displayID, CaptureSize size, int frameRate,
                           std::optional<uint64_t> generation, Answer done)>
            startCapture;
    };

    // Starts the set-up for `hello` and the connection `generation` (none for a rebuild); `done` runs once
    // on the session's queue. Any thread.
    static void start(const std::shared_ptr<SenderSession>& session, DeviceHello hello,
                      std::optional<uint64_t> generation, VirtualDisplay::Services displays, UserDefaults* defaults,
                      Hooks hooks, std::function<void(Status)> done);

    bool isStaleStart(std::optional<uint64_t> generation) const override;
    void publishStatus(std::string text) override;
    void publishShape(const ExtendDisplayShapePreference& preference) override;
    void reportIdentityBump(uint32_t offset) override;
    void holdVirtualDisplay(std::shared_ptr<VirtualDisplay> display, std::optional<std::string> key) override;
    void waitForDisplayListed(uint32_t displayID, std::function<void(std::optional<Error>)> done) override;
    void useInputDisplay(uint32_t displayID) override;
    void startCapture(uint32_t displayID, CaptureSize size, int frameRate, std::optional<uint64_t> generation,
                      std::function<void(std::optional<Error>)> done) override;

    SessionExtendStart(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue, Hooks hooks);

private:
    // Runs `answer` on the session's queue while the session lives; a cancellation otherwise.
    Answer onQueue(std::function<void(std::optional<Error>)> answer) const;
    std::shared_ptr<SenderSession> session() const;

    std::shared_ptr<SenderSessionSelfBox> box_;
    std::shared_ptr<Scheduler> queue_;
    Hooks hooks_;
    std::shared_ptr<ExtendDisplaySetup> setup_;
};

}  // namespace velkora
