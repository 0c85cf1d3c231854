/*
 * Keeps labels, path and cost in one snapshot under one lock and hands out copies, so a reader
 * sees them as they stood together. setConnection() has to come before setPath(), which turns away
 * a path while no connection is stored. Storing a connection or a cost tells no observer; the next
 * snapshot shows the cost.
 */
#include "receiver/session/ReceiverTransportState.h"

namespace velkora {

void ReceiverTransportState::setObserver(std::function<void()> observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

void ReceiverTransportState::setConnection(const std::shared_ptr<ReceiverSessionLink>& connection) {
    std::lock_guard guard(lock_);
    connection_ = connection.get();
}

void ReceiverTransportState::clear() {
    {
        std::lock_guard guard(lock_);
        state_.value = state_.displayLabel = "—";
        state_.path.reset();
        connection_ = nullptr;
    }
    notify();
}

bool ReceiverTransportState::setPath(ConnectionRoute route, bool isDirectCable, const ReceiverSessionLink* connection) {
    {
        std::lock_guard guard(lock_);
        if (!connection_ || connection_ != connection) return false;
        ConnectionPathDescription path{route, isDirectCable};
        state_.value = std::string(rawValue(route));
        state_.displayLabel = *connectionRouteDisplayLabel(route, path);
        state_.path = path;
    }
    notify();
    return true;
}

void ReceiverTransportState::setCost(PathCost cost, NetworkCost::EndpointReport report) {
    std::lock_guard guard(lock_);
    state_.cost = cost;
    state_.pathReport = report;
}

ReceiverTransportState::Snapshot ReceiverTransportState::snapshot() const {
    std::lock_guard guard(lock_);
    return state_;
}

// The observer is copied under the lock and called after its release, since it may call
// snapshot(), which takes the same non-recursive mutex.
void ReceiverTransportState::notify() {
    std::function<void()> observer;
    {
        std::lock_guard guard(lock_);
        observer = observer_;
    }
    if (observer) observer();
}

}  // namespace velkora
