#pragma once
// Carries a device's input grant across its switch to Mirror mode while this computer is locked: the
// sender controller issues a ticket once the switch is accepted and redeems it when it next settles the
// device's input control. A ticket counts only for the same device key, the same lock episode, a screen
// still locked on the console, and within 10 s of issue. Main actor only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "platform/session/ScreenPrivacy.h"

namespace velkora {

class LockScreenGrantHandoffs {
public:
    static constexpr Duration kLifetime = std::chrono::seconds(10);

    struct Ticket {
        std::string peerID;
        std::vector<uint8_t> pinnedKey;
        uint64_t lockEpisode = 0;
        Instant issuedAt;
        bool operator==(const Ticket&) const = default;
    };
    // What the controller knows now: the peer's pinned key from the trust store (none when it has none),
    // the privacy gate's episode and value, whether this session is on the console, and the time.
    struct Check {
        std::string peerID;
        std::optional<std::vector<uint8_t>> pinnedKey;
        uint64_t lockEpisode = 0;
        ScreenPrivacy privacy = ScreenPrivacy::unknown;
        bool onConsole = false;
        Instant now;
    };

    bool matches(const Check& check) const;
    // Replaces the peer's ticket.
    void issue(Ticket ticket);
    std::optional<Ticket> remove(const std::string& peerID);

private:
    std::map<std::string, Ticket> tickets_;
};

}  // namespace velkora
