#pragma once
// Which of the owner's grant buttons are armed now (shown and enabled, so that a click would grant) and
// which are shown at all, readable from any thread: the windows report each button; the device's input
// chain reads whether the devices' input is held (from the moment a panel is shown, armed or not, until a
// margin after the last is gone) and whether any is armed; a capture that cannot keep the owner's panels
// out of its picture holds, for as long, the pictures of a controlling device and of the device whose
// question a shown button answers. Every change from none armed to some armed starts a new arming episode.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Clock.h"

namespace velkora {

// What is logged when a press made up for a device (or by another program) meets a grant button.
inline constexpr std::string_view kInjectedGrantRefusedLine =
    "SECURITY: a grant button was pressed by injected input; ignored";

class ArmedGrants {
public:
    // How long the devices' input stays held after the last grant button went away: a click aimed at a
    // panel while it stood lands on what it uncovered, never on the next panel's grant.
    static constexpr Duration kHoldMargin = std::chrono::milliseconds(500);

    explicit ArmedGrants(const Clock& clock = SystemClock::shared()) : clock_(clock) {}
    ArmedGrants(const ArmedGrants&) = delete;
    ArmedGrants& operator=(const ArmedGrants&) = delete;

    // The process-wide record the windows report to.
    static ArmedGrants& shared();

    // The button `id` is armed or not (a button that goes away reports false).
    void set(const void* id, bool armed);
    bool anyArmed() const;
    // The button `id` is shown or not, armed yet or not (a button that goes away reports false).
    void setShown(const void* id, bool shown);
    bool anyShown() const;
    // The button `id` answers the question of the device `peerID` (its pinned identity; empty: of none).
    void setAsker(const void* id, std::string peerID);
    // Whether a button answering the device `peerID` is shown, or the last went away less than
    // `kHoldMargin` ago.
    bool answeringDevice(const std::string& peerID) const;
    // Whether the devices' presses and moves are held now: a grant button is shown, or the last one went
    // away less than `kHoldMargin` ago.
    bool holdingDeviceInput() const;
    // True the first time it is asked in each arming episode while one is armed: a refusal is logged once.
    bool firstRefusalOfEpisode();

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::set<const void*> armed_;
    std::set<const void*> shown_;
    std::map<const void*, std::string> askers_;
    std::map<std::string, Instant> askerGone_;  // when the last shown button of a device went away
    std::optional<Instant> lastGone_;  // when the last shown button went away
    uint64_t episode_ = 0;
    uint64_t refusedEpisode_ = 0;
};

}  // namespace velkora
