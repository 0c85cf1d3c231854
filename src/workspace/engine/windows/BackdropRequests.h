#pragma once
// The device's "workspaceBackdropRequest": a still of a tile's window from the newest frame its capture
// holds, scaled and encoded off the engine's queue and sent back as "workspaceBackdrop", at most one
// start every BackdropThrottle::kInterval per tile. There is no error reply: a request that cannot be
// served ends without a message. Runs on the engine's queue; holds no lock. The encoding runs on the
// backdrop queue, and the reply comes back through the engine's way back.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "workspace/engine/windows/WindowBackdrops.h"
#include "workspace/engine/windows/WindowRequestHost.h"

namespace velkora {

class BackdropRequests {
public:
    static constexpr const char* kQueueLabel = "drox.workspace.backdrop";

    // `queue`: where backdrop pictures are scaled and encoded.
    BackdropRequests(WindowRequestHost& host, std::shared_ptr<Executor> queue);

    void handle(const nlohmann::json& message);
    // Forgets the throttle of the tiles `keep` says no to.
    void keepOnly(const std::function<bool(const std::string& tileID)>& keep);

private:
    WindowRequestHost& host_;
    const std::shared_ptr<Executor> queue_;
    BackdropThrottle throttle_;
};

}  // namespace velkora
