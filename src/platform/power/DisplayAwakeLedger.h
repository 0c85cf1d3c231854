#pragma once
// The program's record of who needs the displays awake: while any watcher is on it, the displays are
// kept from sleeping. Sessions watch while they stream.
#include <memory>
#include <string>

namespace velkora {

class DisplayAwakeLedger {
public:
    virtual ~DisplayAwakeLedger() = default;
    // Adds or removes watcher `id`; the displays are re-evaluated when the set of watchers changed.
    // Any thread.
    virtual void setWatching(const std::string& id, bool watching) = 0;
};

// A session's place on the ledger; without a ledger it keeps nothing awake.
struct StreamingDisplayAwake {
    std::shared_ptr<DisplayAwakeLedger> ledger;
    std::string id;

    void setWatching(bool watching) const {
        if (ledger) ledger->setWatching(id, watching);
    }
};

}  // namespace velkora
