#pragma once
// What the receiver's hello offers and last announced, shared under one lock by the queue that sends
// hellos, the QUIC listener's availability observer and the address watch. The display geometry the
// hello announces has its own box.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/WireEnumerations.h"

namespace velkora {


class ReceiverHelloState {
public:
    using WallTime = std::chrono::system_clock::time_point;

    void setQUICAvailable(bool available) {
        std::lock_guard guard(lock_);
        quicAvailable_ = available;
    }
    bool quicAvailable() const {
        std::lock_guard guard(lock_);
        return quicAvailable_;
    }
    void setLastAdvertisedAddrs(std::vector<std::string> addrs) {
        std::lock_guard guard(lock_);
        lastAdvertisedAddrs_ = std::move(addrs);
    }
    std::vector<std::string> lastAdvertisedAddrs() const {
        std::lock_guard guard(lock_);
        return lastAdvertisedAddrs_;
    }
    // Stores the mode the user asked for until `until`, or clears it.
    void setRequestedMode(std::optional<ReceiverDisplayMode> mode, WallTime until) {
        std::lock_guard guard(lock_);
        requestedMode_.reset();
        if (mode) requestedMode_ = std::make_pair(*mode, until);
    }
    // Moves the deadline of a mode still in force to `until`; an expired or absent one stays as it is.
    void extendRequestedMode(WallTime now, WallTime until) {
        std::lock_guard guard(lock_);
        if (requestedMode_ && now < requestedMode_->second) requestedMode_->second = until;
    }
    // The stored mode while `now` is strictly before its deadline; an expired entry stays in place.
    std::optional<ReceiverDisplayMode> validRequestedMode(WallTime now) const {
        std::lock_guard guard(lock_);
        if (!requestedMode_ || !(now < requestedMode_->second)) return std::nullopt;
        return requestedMode_->first;
    }

private:
    mutable std::mutex lock_;
    bool quicAvailable_ = false;
    std::vector<std::string> lastAdvertisedAddrs_;
    std::optional<std::pair<ReceiverDisplayMode, WallTime>> requestedMode_;
};

// The display geometry announced to the sender: pixels and scale of this computer's screen.
class ReceiverDisplayGeometryState {
public:
    struct Snapshot {
        int pixelsWide = 0;
        int pixelsHigh = 0;
        double scale = 2.0;
        bool operator==(const Snapshot&) const = default;
    };
    struct Update {
        Snapshot stored;
        bool sizeChanged = false;
    };

    // Always stores the scale; stores the size, and reports a change, only when both numbers are
    // positive and one of them differs from the stored size.
    Update update(int pixelsWide, int pixelsHigh, double scale) {
        std::lock_guard guard(lock_);
        current_.scale = scale;
        bool changed = pixelsWide > 0 && pixelsHigh > 0 &&
                       (pixelsWide != current_.pixelsWide || pixelsHigh != current_.pixelsHigh);
        if (changed) {
            current_.pixelsWide = pixelsWide;
            current_.pixelsHigh = pixelsHigh;
        }
        return {current_, changed};
    }
    Snapshot current() const {
        std::lock_guard guard(lock_);
        return current_;
    }

private:
    mutable std::mutex lock_;
    Snapshot current_;
};

}  // namespace velkora
