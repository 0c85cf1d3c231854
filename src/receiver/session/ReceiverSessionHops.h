#pragma once
// How a part of the receiver's session reaches the session's own threads: work posted to the receiver's
// queue or the main actor runs only while the session still lives, and a callback from another thread
// runs its work while holding the session. Copies are safe to keep and call from any thread.
#include <functional>

namespace velkora {

struct ReceiverSessionHops {
    // Runs `work` later on the receiver's queue, unless the session is gone by then.
    std::function<void(std::function<void()> work)> toQueue;
    // Runs `work` later on the main actor, unless the session is gone by then.
    std::function<void(std::function<void()> work)> toMain;
    // Runs `work` now, with the session held alive; not at all once it is gone.
    std::function<void(const std::function<void()>& work)> whileAlive;
};

}  // namespace velkora
