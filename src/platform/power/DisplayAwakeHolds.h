#pragma once
// The program's display-awake ledger: holds the displays awake ("Velkora Streaming to a device") while this
// login session is on the console and at least one session watches, and lets go otherwise. Any thread;
// every change re-evaluates the hold under the ledger's lock and logs what it did ("wakeDebug:
// streamingDisplayAwake held id=…", "refused" or "released").
#include <memory>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/power/DisplayAwakeLedger.h"
#include "platform/power/SleepInhibitors.h"

namespace velkora {

class DisplayAwakeHolds final : public DisplayAwakeLedger {
public:
    static constexpr const char* kReason = "Velkora Streaming to a device";

    DisplayAwakeHolds(std::shared_ptr<SleepInhibitors> inhibitors, bool onConsole);

    void setWatching(const std::string& id, bool watching) override;
    // This login session came to the console (true) or was switched out; the same value does nothing.
    void setOnConsole(bool onConsole);
    // Whether the displays are held awake now.
    bool holding() const;

private:
    void reevaluateLocked();

    std::shared_ptr<SleepInhibitors> inhibitors_;
    mutable std::mutex mutex_;
    bool onConsole_;
    std::set<std::string> watchers_;
    std::shared_ptr<void> hold_;
    bool holding_ = false;
    uint64_t holdsTaken_ = 0;  // numbers each hold in the log
};

}  // namespace velkora
