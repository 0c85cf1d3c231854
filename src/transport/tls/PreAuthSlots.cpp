#include "transport/tls/PreAuthSlots.h"

#include "foundation/Log.h"

namespace velkora {

PreAuthSlots& PreAuthSlots::pairing() {
    static PreAuthSlots slots(4);
    return slots;
}

PreAuthSlots& PreAuthSlots::connectRequests() {
    static PreAuthSlots slots(8);
    return slots;
}

bool PreAuthSlots::tryAcquire() {
    std::lock_guard guard(lock_);
    if (used_ >= limit_) return false;
    ++used_;
    return true;
}

void PreAuthSlots::release() {
    std::lock_guard guard(lock_);
    if (used_ > 0) --used_;
}

int64_t PreAuthSlots::used() const {
    std::lock_guard guard(lock_);
    return used_;
}

bool OneShotRelease::fire() {
    std::function<void()> action;
    {
        std::lock_guard guard(lock_);
        action = std::move(action_);
        action_ = nullptr;
    }
    if (!action) return false;
    action();
    return true;
}

bool admitPairingConnection(PreAuthSlots& slots) {
    if (slots.tryAcquire()) return true;
    slots.logRefusal("pairDebug: too many unauthenticated pairing connections \u2014 closing this one");
    return false;
}

std::shared_ptr<OneShotRelease> admitConnectRequest(Scheduler& main, std::function<void()> cancelConnection,
                                                    PreAuthSlots& slots) {
    if (!slots.tryAcquire()) {
        slots.logRefusal("remote connect-request: too many unauthenticated connections \u2014 closing this one");
        cancelConnection();
        return nullptr;
    }
    auto release = std::make_shared<OneShotRelease>([&slots] { slots.release(); });
    main.schedule(kConnectRequestHandshakeDeadline,
                  [release, cancel = std::move(cancelConnection), &slots] {
                      if (!release->fire()) return;
                      slots.logRefusal("remote connect-request: handshake not completed in time \u2014 closing");
                      cancel();
                  });
    return release;
}

}  // namespace velkora
