#pragma once
// A Mirror start on a computer with no usable physical display: waits up to 8 s for one to be usable on
// two polls 0.5 s apart (declaring user activity first when the user asked for the session; a session
// nobody asked for waits on, 8 s at a time, while the displays sleep), then starts Mirror unless a wake
// recovery already did. When none comes, a device from protocol 17 on is told that nothing can be
// mirrored ({"type":"mirrorUnavailable","reason":"noUsablePhysicalDisplay"}) and the wait goes on for
// 30 s more; a display that returns and stays resumes Mirror, otherwise the start fails with code 13
// (code 1 at once for an older device). Steps run on the given queue; each poll first checks that the
// start is still the current one and ends with a cancellation when it is not.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"

namespace velkora {

// What the wait asks of its session; every call comes on the wait's queue.
class MirrorReadinessHost {
public:
    struct CaptureState {
        bool wakeRecoveryPending = false;  // scheduled or running
        bool streamInstalled = false;      // a capture stream with no start in flight
    };
    virtual ~MirrorReadinessHost() = default;
    // The connection `generation` is still application-ready and Mirror was not stopped.
    virtual bool isCurrent(uint64_t generation) const = 0;
    virtual bool isUserRequested(uint64_t generation) const = 0;
    virtual bool hasUsablePhysicalDisplay() = 0;
    virtual bool isCaptureDisplayAsleep() = 0;
    // Lights a display that sleeps under user activity declared as `reason`; the system's result text.
    virtual std::string declareUserActivity(std::string_view reason) = 0;
    virtual CaptureState captureState() = 0;
    virtual void startMirror(std::function<void(Status)> done) = 0;
    virtual void sendMirrorUnavailable() = 0;
    // The generation whose offer is outstanding; the session's stop clears it.
    virtual std::optional<uint64_t> mirrorUnavailableOffer() const = 0;
    virtual void setMirrorUnavailableOffer(std::optional<uint64_t> generation) = 0;
};

class MirrorReadiness : public std::enable_shared_from_this<MirrorReadiness> {
public:
    static constexpr Duration kReadinessWindow = std::chrono::seconds(8);
    static constexpr Duration kPoll = std::chrono::milliseconds(500);
    static constexpr Duration kOfferWindow = std::chrono::seconds(30);
    static constexpr Duration kRecoveryPoll = std::chrono::milliseconds(250);
    static constexpr int kRecoveryPolls = 20;
    static constexpr int64_t kOfferProtocolVersion = 17;

    using Done = std::function<void(Status)>;

    // `done` runs once on `queue`.
    MirrorReadiness(MirrorReadinessHost& host, std::shared_ptr<Scheduler> queue,
                    std::function<void(std::string_view)> log, uint64_t generation, int64_t protocolVersion, Done done);
    // The whole road: readiness, then resume or the offer.
    void run();

private:
    void readinessPoll(Instant start, Instant deadline, bool usableBefore);
    void resumeUnlessRecovered(int polls);
    void offer();
    void offerPoll(Instant deadline, bool usableBefore);
    bool cancelledUnlessCurrent();
    void after(Duration delay, std::function<void(MirrorReadiness&)> step);
    void finish(Status status);
    void log(const std::string& line) const;

    MirrorReadinessHost& host_;
    std::shared_ptr<Scheduler> queue_;
    std::function<void(std::string_view)> log_;
    uint64_t generation_;
    int64_t protocolVersion_;
    bool userRequested_ = false;
    Done done_;
};

}  // namespace velkora
