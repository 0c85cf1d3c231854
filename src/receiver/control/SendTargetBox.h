#pragma once
// The live session's connection and its generation, under a lock. A target is replaced only by a
// connection of a generation that is not older, and cleared only by the generation it holds, so requests
// go to the newest connection and the late end of a replaced one does not silence the live one.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "receiver/session/ReceiverSessionLink.h"

namespace velkora {

struct SendTarget {
    std::shared_ptr<ReceiverSessionLink> connection;
    int64_t generation = 0;
};

class SendTargetBox {
public:
    void adopt(std::shared_ptr<ReceiverSessionLink> connection, int64_t generation) {
        std::lock_guard guard(lock_);
        if (target_ && generation < target_->generation) return;
        target_ = SendTarget{std::move(connection), generation};
    }
    void clear(int64_t generation) {
        std::lock_guard guard(lock_);
        if (target_ && target_->generation == generation) target_.reset();
    }
    std::optional<SendTarget> target() const {
        std::lock_guard guard(lock_);
        return target_;
    }
    std::shared_ptr<ReceiverSessionLink> connection() const {
        std::lock_guard guard(lock_);
        return target_ ? target_->connection : nullptr;
    }
    // The target's connection when it is ready: the connection a closing can still be announced on.
    std::shared_ptr<ReceiverSessionLink> liveConnection() const {
        auto link = connection();
        return link && link->isReady() ? link : nullptr;
    }

private:
    mutable std::mutex lock_;
    std::optional<SendTarget> target_;
};

}  // namespace velkora
