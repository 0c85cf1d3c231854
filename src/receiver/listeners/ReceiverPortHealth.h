#pragma once
// The receiver's listening ports that failed, one entry per port, for the settings' status line. The
// observer gets the whole list, sorted by port, after each addition, change or removal, outside the
// lock, on the thread of the change.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/ReceiverOwnershipLock.h"

namespace velkora {

class ReceiverPortHealth {
public:
    using Observer = std::function<void(const std::vector<ReceiverPortFailure>&)>;

    void setObserver(Observer observer) {
        std::lock_guard guard(lock_);
        observer_ = std::move(observer);
    }
    // Records a failure of `port` (or clears it with none).
    void setFailure(uint16_t port, std::optional<ReceiverPortFailure> failure) {
        std::vector<ReceiverPortFailure> list;
        Observer observer;
        {
            std::lock_guard guard(lock_);
            auto it = failures_.find(port);
            const std::optional<ReceiverPortFailure> stored =
                it == failures_.end() ? std::nullopt : std::optional(it->second);
            const bool same = stored.has_value() == failure.has_value() &&
                              (!stored || stored->addressInUse == failure->addressInUse);
            if (same) return;
            if (failure)
                failures_[port] = *failure;
            else
                failures_.erase(port);
            for (const auto& [p, f] : failures_) list.push_back(f);
            observer = observer_;
        }
        if (observer) observer(list);
    }
    std::vector<ReceiverPortFailure> failures() const {
        std::lock_guard guard(lock_);
        std::vector<ReceiverPortFailure> list;
        for (const auto& [p, f] : failures_) list.push_back(f);
        return list;
    }

private:
    mutable std::mutex lock_;
    std::map<uint16_t, ReceiverPortFailure> failures_;
    Observer observer_;
};

}  // namespace velkora
