#pragma once
// Closed-lid availability: whether this program turned sleep off (it then holds logind's sleep and
// lid-switch block as its ownership record), turning it back on, and the gate that holds a quit back
// while a change of the setting is under way.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

enum class ClosedLidState { off, onByDROX, onExternally, authorizing, unknown };
std::string_view rawValue(ClosedLidState state);

// A note to show next to the closed-lid setting after a change.
struct ClosedLidNotice {
    std::string text;
    bool operator==(const ClosedLidNotice&) const = default;
};

class ClosedLidAvailabilityModel {
public:
    ClosedLidAvailabilityModel() = default;
    ~ClosedLidAvailabilityModel();
    ClosedLidAvailabilityModel(const ClosedLidAvailabilityModel&) = delete;
    ClosedLidAvailabilityModel& operator=(const ClosedLidAvailabilityModel&) = delete;

    // Takes over the descriptor of the sleep block this program took: the record that it turned sleep off.
    void adoptOwnershipRecord(int inhibitorFd);
    bool hasOwnershipRecord() const { return inhibitorFd_ >= 0; }

    // Re-reads the state.
    void refresh();
    // Turns sleep back on when this program turned it off; `force` skips the question about other
    // running keep-awake utilities. `state` and `notice` hold the outcome.
    void restoreSleep(bool force);

    ClosedLidState state() const { return state_; }
    const std::optional<ClosedLidNotice>& notice() const { return notice_; }

private:
    int inhibitorFd_ = -1;
    ClosedLidState state_ = ClosedLidState::off;
    std::optional<ClosedLidNotice> notice_;
};

// Holds a quit back while a change of the sleep setting is under way. At most one deferred quit is kept;
// it runs once, when the change ends.
class ClosedLidActionGate {
public:
    bool pending() const { return pending_; }
    void begin() { pending_ = true; }
    void end();

    bool hasDeferredQuit() const { return static_cast<bool>(deferredQuit_); }
    void setDeferredQuit(std::function<void()> resume) { deferredQuit_ = std::move(resume); }
    void clearDeferredQuit() { deferredQuit_ = nullptr; }

private:
    bool pending_ = false;
    std::function<void()> deferredQuit_;
};

// The keep-available power assertion: present while this program keeps the computer available.
class KeepHostAvailableAssertion {
public:
    ~KeepHostAvailableAssertion() { release(); }
    // Takes over the descriptor of the block that keeps the computer available.
    void adopt(int inhibitorFd);
    // The identifier of the held assertion (its descriptor), or none.
    std::optional<int32_t> assertionID() const { return fd_ >= 0 ? std::optional<int32_t>(fd_) : std::nullopt; }
    void release();

private:
    int fd_ = -1;
};

}  // namespace velkora
