#pragma once
// Reads NetworkManager's global "Metered" property over D-Bus (sd-bus). Without NetworkManager, or
// when the bus cannot be reached, the answer is `unknown`.
#include <chrono>
#include "platform/network/MeteredStatus.h"

namespace velkora {

class NetworkManagerMetered final : public MeteredStatusReader {
public:
    // `busAddress` names a D-Bus address to use instead of the system bus (tests start their own bus).
    explicit NetworkManagerMetered(std::optional<std::string> busAddress = std::nullopt,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(2));
    MeteredState metered() override;

private:
    std::optional<std::string> busAddress_;
    std::chrono::milliseconds timeout_;
};

}  // namespace velkora
