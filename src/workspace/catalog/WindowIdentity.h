#pragma once
// Window identities towards the device. The X server reuses window numbers, so a window is named by
// (number, generation): the ledger gives every (number, owner pid) a listing sees a generation that holds
// while the same owner keeps the number and the number is seen at least every 5 s. A plain value, not
// synchronised: the catalog service holds it and each listing works on its own copy.
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace velkora {

class WindowIdentityLedger {
public:
    // How long a number may go unlisted before it is forgotten.
    static constexpr double kForgetAfterSeconds = 5.0;

    // The generation of window `id` under owner `pid`, seen at `now` (seconds of uptime): the one it had
    // while the same owner kept it, else a new one. Generations start at 1 and are never reused.
    uint64_t generation(uint32_t id, int32_t pid, double now);
    // Notes the numbers listed at `now` and forgets every number that was not seen for more than 5 s.
    void forgetAbsent(const std::set<uint32_t>& present, double now);
    // The owner and generation of number `id`, if it has one.
    std::optional<std::pair<int32_t, uint64_t>> identity(uint32_t id) const;
    // How many numbers the ledger holds.
    size_t size() const { return owners_.size(); }

private:
    struct Owner {
        int32_t pid = 0;
        uint64_t generation = 0;
    };
    std::unordered_map<uint32_t, Owner> owners_;
    std::unordered_map<uint32_t, double> lastSeen_;
    uint64_t next_ = 1;
};

}  // namespace velkora
