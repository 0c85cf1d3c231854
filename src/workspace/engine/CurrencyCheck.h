#pragma once
// The currency check of a device request on this computer's windows: asked right before the request acts
// on them, it answers whether the request's session, at the connection generation current when the
// request arrived, is still the live one allowed to control them. It may be called from any thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace velkora {

using CurrencyCheck = std::function<bool()>;

// The currency check a sender builds for a request: it holds the sender weakly with the connection
// generation current when the request arrived, and answers false once the sender is gone.
template <class Sender>
CurrencyCheck makeCurrencyCheck(const std::shared_ptr<Sender>& sender, uint64_t generation) {
    return [weak = std::weak_ptr<Sender>(sender), generation] {
        auto strong = weak.lock();
        return strong && strong->isWindowControlAllowed(generation);
    };
}

}  // namespace velkora
