#pragma once
// The live transport as the receiver's window and statistics show it: the route label ("USB", "AWDL",
// "LAN", "Remote", "Relay"), the label shown to the user ("Thunderbolt" over a direct cable), the path's
// cost flags and the connection it belongs to, so a late path of a replaced connection is ignored. The
// observer is told after each change, outside the lock, on the thread of the change.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "receiver/session/ReceiverSessionLink.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/NetworkCost.h"

namespace velkora {

class ReceiverTransportState {
public:
    struct PathCost {
        bool expensive = false;
        bool constrained = false;
        bool operator==(const PathCost&) const = default;
    };
    struct Snapshot {
        std::string value = "—";
        std::string displayLabel = "—";
        std::optional<PathCost> cost;
        std::optional<ConnectionPathDescription> path;
        std::optional<NetworkCost::EndpointReport> pathReport;
    };

    void setObserver(std::function<void()> observer);
    // The connection whose paths are described from now on (when it becomes ready).
    void setConnection(const std::shared_ptr<ReceiverSessionLink>& connection);
    // Labels back to "—", no path and no connection; the cost flags stay.
    void clear();
    // Only for the stored connection; answers whether anything changed.
    bool setPath(ConnectionRoute route, bool isDirectCable, const ReceiverSessionLink* connection);
    void setCost(PathCost cost, NetworkCost::EndpointReport report);
    Snapshot snapshot() const;

private:
    void notify();

    mutable std::mutex lock_;
    Snapshot state_;
    const ReceiverSessionLink* connection_ = nullptr;  // identity only, never dereferenced
    std::function<void()> observer_;
};

}  // namespace velkora
