#pragma once
// A session's Mirror start when no physical display is usable: runs the mirror readiness wait and the
// mirror-unavailable offer with the session as their host, on the session's queue. The offer is the
// session's until it ends; a stop or a new connection withdraws it at the next poll. How Mirror is
// started, how user activity is declared and whether the displays sleep are the start-up's, passed in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "platform/DisplayGeometry.h"
#include "sender/MirrorReadiness.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;
class DisplayConfiguration;

class SessionMirrorReadiness final : public MirrorReadinessHost {
public:
    struct Hooks {
        // Starts Mirror for the admitted connection; called on the session's queue, `done` once there.
        std::function<void(SenderSession& session, uint64_t generation, std::function<void(Status)> done)> startMirror;
        // Lights sleeping displays as user activity named `reason`; the system's answer for the log.
        std::function<std::string(std::string_view reason)> declareUserActivity;
        // Whether the displays the session could capture are asleep; none: they never read asleep.
        std::function<bool()> displaysAsleep;
        // Whether a wake recovery is scheduled or running; none: the program has no wake recovery.
        std::function<bool()> wakeRecoveryPending;
        // This program's own virtual displays, which do not count as displays to mirror; none: no such
        // displays.
        std::function<std::set<DisplayID>()> ownDisplays;
    };

    // Starts the wait for connection `generation` of a device speaking `protocolVersion`; `done` runs once
    // on the session's queue. Any thread.
    static void start(const std::shared_ptr<SenderSession>& session, uint64_t generation, int64_t protocolVersion,
                      DisplayConfiguration& displays, Hooks hooks, std::function<void(Status)> done);

    SessionMirrorReadiness(std::shared_ptr<SenderSessionSelfBox> box, DisplayConfiguration& displays, Hooks hooks);

    bool isCurrent(uint64_t generation) const override;
    bool isUserRequested(uint64_t generation) const override;
    bool hasUsablePhysicalDisplay() override;
    bool isCaptureDisplayAsleep() override;
    std::string declareUserActivity(std::string_view reason) override;
    CaptureState captureState() override;
    void startMirror(std::function<void(Status)> done) override;
    void sendMirrorUnavailable() override;
    std::optional<uint64_t> mirrorUnavailableOffer() const override { return offer_; }
    void setMirrorUnavailableOffer(std::optional<uint64_t> generation) override { offer_ = generation; }

private:
    std::shared_ptr<SenderSession> session() const;

    std::shared_ptr<SenderSessionSelfBox> box_;
    DisplayConfiguration& displays_;
    Hooks hooks_;
    std::optional<uint64_t> offer_;
    uint64_t generation_ = 0;
    std::shared_ptr<MirrorReadiness> wait_;
};

}  // namespace velkora
