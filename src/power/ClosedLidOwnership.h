#pragma once
// The proof that this program turned all sleep off itself: when it did, whether sleep was already off
// (always false: sleep is only turned off from on), the boot it happened in, and whether the machine's sleep
// targets stay masked after the program ended because the owner asked so at quit (the next start undoes
// that mask). Kept as JSON text under "closedLidAvailability.ownership"; a record that does not decode
// counts as none.
#include <optional>
#include <string>

#include "foundation/UserDefaults.h"

namespace velkora {

struct ClosedLidOwnershipRecord {
    double enabledAt = 0;  // seconds since 1 January 2001 00:00:00 UTC
    bool priorSleepDisabled = false;
    std::optional<std::string> bootSessionUUID;  // left out when the boot could not be told
    bool maskKept = false;                       // stored as "sleepMaskKept", only when true

    bool operator==(const ClosedLidOwnershipRecord&) const = default;

    std::string encode() const;
    // None unless the text is an object with a number "enabledAt", a Boolean "priorSleepDisabled" and,
    // when present, a string "bootSessionUUID" and a Boolean "sleepMaskKept" (other keys are ignored).
    static std::optional<ClosedLidOwnershipRecord> decode(const std::string& text);
};

class ClosedLidOwnershipStore {
public:
    virtual ~ClosedLidOwnershipStore() = default;
    virtual std::optional<ClosedLidOwnershipRecord> load() const = 0;
    // Stores the record; none removes the stored one.
    virtual void save(const std::optional<ClosedLidOwnershipRecord>& record) = 0;
};

class DefaultsClosedLidOwnershipStore final : public ClosedLidOwnershipStore {
public:
    static constexpr const char* kKey = "closedLidAvailability.ownership";
    explicit DefaultsClosedLidOwnershipStore(UserDefaults& defaults) : defaults_(defaults) {}
    std::optional<ClosedLidOwnershipRecord> load() const override;
    void save(const std::optional<ClosedLidOwnershipRecord>& record) override;

private:
    UserDefaults& defaults_;
};

// Now, as seconds since 1 January 2001 00:00:00 UTC.
double secondsSince2001();

// This boot's identifier (/proc/sys/kernel/random/boot_id), or none when it cannot be read.
std::optional<std::string> currentBootSessionUUID();

}  // namespace velkora
