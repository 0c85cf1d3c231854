#pragma once
// Which of the owner's grant buttons are armed now (shown and enabled, so that a click would grant) and
// which are shown at all, readable from any thread: the windows report each button, the device's input
// chain reads whether any is armed, and a capture that cannot keep the owner's panels out of its picture
// reads whether any is shown. Every change from none armed to some armed starts a new arming episode.
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>

namespace velkora {

// What is logged when a press made up for a device (or by another program) meets a grant button.
inline constexpr std::string_view kInjectedGrantRefusedLine =
    "SECURITY: a grant button was pressed by injected input; ignored";

class ArmedGrants {
public:
    ArmedGrants() = default;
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
    // True the first time it is asked in each arming episode while one is armed: a refusal is logged once.
    bool firstRefusalOfEpisode();

private:
    mutable std::mutex mutex_;
    std::set<const void*> armed_;
    std::set<const void*> shown_;
    uint64_t episode_ = 0;
    uint64_t refusedEpisode_ = 0;
};

}  // namespace velkora
