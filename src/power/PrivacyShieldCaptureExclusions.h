#pragma once
// The privacy shield's windows that no capture may show, and whether the shield asks the owner to
// authenticate right now (the authentication agents' prompts are then left out too). The shield writes
// it; capture starts and filter updates read it. Any thread.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velkora {

class PrivacyShieldCaptureExclusions {
public:
    struct Snapshot {
        std::vector<uint32_t> windowIDs;
        bool ownerCheckActive = false;
    };

    Snapshot read() const {
        std::lock_guard guard(lock_);
        return snapshot_;
    }
    // The check alone, without a copy of the windows: the frame paths ask it of every frame.
    bool ownerCheckActive() const {
        std::lock_guard guard(lock_);
        return snapshot_.ownerCheckActive;
    }

    // Stores the shield's current windows (zero ids dropped, each once, sorted); true when they differ
    // from the stored ones.
    bool publishWindows(std::vector<uint32_t> windowIDs) {
        std::erase(windowIDs, 0u);
        std::sort(windowIDs.begin(), windowIDs.end());
        windowIDs.erase(std::unique(windowIDs.begin(), windowIDs.end()), windowIDs.end());
        std::lock_guard guard(lock_);
        if (snapshot_.windowIDs == windowIDs) return false;
        snapshot_.windowIDs = std::move(windowIDs);
        return true;
    }

    void setOwnerCheckActive(bool active) {
        std::lock_guard guard(lock_);
        snapshot_.ownerCheckActive = active;
    }

private:
    mutable std::mutex lock_;
    Snapshot snapshot_;
};

}  // namespace velkora
