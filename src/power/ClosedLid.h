#pragma once
// Closed-lid availability: whether all sleep is off and whether this program turned it off, turning it
// off and back on, and the gate that holds a quit back while a change of the setting is under way.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "power/ClosedLidOwnership.h"
#include "power/SleepTargets.h"

namespace velkora {

enum class ClosedLidState { off, onByDROX, onExternally, authorizing, unknown };
std::string_view rawValue(ClosedLidState state);

// A note to show next to the closed-lid setting after a change.
struct ClosedLidNotice {
    enum class Kind {
        writeFailed,
        confirmRestoreWithUtilities,
        authorizationCancelled,
        readFailed,
        notApplied,
        restoredOutsideVelkora,
        alreadyOnExternally,
        confirmExternalRestore
    };
    Kind kind;
    std::string text;
    bool operator==(const ClosedLidNotice&) const = default;

    static ClosedLidNotice writeFailed(const std::string& message);
    // `names` holds at least one name.
    static ClosedLidNotice confirmRestoreWithUtilities(const std::vector<std::string>& names);
    static ClosedLidNotice of(Kind kind);  // the kinds without a payload
};

// Turning all sleep off or back on, through the administrator's consent.
class SleepDisabledWriting {
public:
    struct Result {
        enum class Outcome { succeeded, cancelled, failed } outcome;
        std::string message;  // with failed: for the user
    };
    virtual ~SleepDisabledWriting() = default;
    virtual Result setSleepDisabled(bool disabled) = 0;
};

// Runs one of two fixed root-owned helpers through pkexec, whose polkit action asks for an administrator:
// "velkora-sleep-off" masks the sleep targets, "velkora-sleep-on" unmasks them. pkexec's 126 means the
// administrator request was dismissed.
class PkexecSleepWriter final : public SleepDisabledWriting {
public:
    static constexpr const char* kPkexec = "/usr/bin/pkexec";
    static constexpr const char* kHelpers = "/usr/libexec/velkora";
    // Other paths only for tests.
    explicit PkexecSleepWriter(std::string pkexec = kPkexec, std::string helpers = kHelpers)
        : pkexec_(std::move(pkexec)), helpers_(std::move(helpers)) {}
    Result setSleepDisabled(bool disabled) override;

private:
    std::string pkexec_;
    std::string helpers_;
};

// Whether this program turned all sleep off, from the machine's sleep setting and the record it keeps of
// turning it off itself. Its changes block while the administrator is asked; they run on the
// "closedLid.write" queue, everything else on the main actor (the action gate keeps them apart).
class ClosedLidAvailabilityModel {
public:
    struct Parts {
        std::shared_ptr<SleepDisabledReading> reader;
        std::shared_ptr<SleepDisabledWriting> writer;
        std::function<std::vector<std::string>()> runningUtilities;  // other keep-awake programs, by name
        std::shared_ptr<ClosedLidOwnershipStore> store;
        std::function<double()> now;                            // seconds since 1 January 2001 UTC
        std::function<std::optional<std::string>()> bootSession;  // this boot's identifier
        // The machine-wide mask of the sleep targets, for sleep off after this program ended and for undoing
        // what others set; none: the writer above does both.
        std::shared_ptr<SleepDisabledWriting> mask;
    };
    explicit ClosedLidAvailabilityModel(Parts parts) : parts_(std::move(parts)) {}
    ClosedLidAvailabilityModel(const ClosedLidAvailabilityModel&) = delete;
    ClosedLidAvailabilityModel& operator=(const ClosedLidAvailabilityModel&) = delete;

    bool hasOwnershipRecord() const { return loadRecord().has_value(); }
    // Re-reads the setting and the record.
    void refresh();
    // Turns all sleep off when it is on.
    void enable();
    // Turns sleep back on when this program turned it off; without `force` it first asks the user when
    // other keep-awake programs run (a notice, no prompt).
    void restoreSleep(bool force);
    // Turns sleep back on although this program did not turn it off (the user confirmed).
    void restoreExternal();
    // At start, with a record of an earlier run: undoes the mask the owner kept at quit, and holds sleep off
    // again for this run; without a record it reads the setting.
    void resumeAtStart();
    // At quit, the owner keeping sleep off: masks the sleep targets so sleep stays off after the program
    // ended, and records that; false when the mask was not made.
    bool keepOffAfterQuit();

    ClosedLidState state() const { return state_; }
    const std::optional<ClosedLidNotice>& notice() const { return notice_; }
    void setNotice(std::optional<ClosedLidNotice> notice) { notice_ = std::move(notice); }

private:
    std::optional<bool> readSetting() const;
    std::optional<ClosedLidOwnershipRecord> loadRecord() const;
    void saveRecord(const std::optional<ClosedLidOwnershipRecord>& record);
    // Runs the write with the state authorizing meanwhile; false when it did not succeed (then noted).
    bool write(bool disabled);
    SleepDisabledWriting& maskWriter() const { return parts_.mask ? *parts_.mask : *parts_.writer; }
    bool hasWriters() const { return parts_.writer || parts_.mask; }

    Parts parts_;
    ClosedLidState state_ = ClosedLidState::unknown;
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
