#include "power/ClosedLid.h"

#include <unistd.h>

#include <utility>

namespace velkora {

std::string_view rawValue(ClosedLidState state) {
    switch (state) {
        case ClosedLidState::off: return "off";
        case ClosedLidState::onByDROX: return "onByDROX";
        case ClosedLidState::onExternally: return "onExternally";
        case ClosedLidState::authorizing: return "authorizing";
        case ClosedLidState::unknown: return "unknown";
    }
    return "unknown";
}

ClosedLidAvailabilityModel::~ClosedLidAvailabilityModel() {
    if (inhibitorFd_ >= 0) ::close(inhibitorFd_);
}

void ClosedLidAvailabilityModel::adoptOwnershipRecord(int inhibitorFd) {
    if (inhibitorFd_ >= 0) ::close(inhibitorFd_);
    inhibitorFd_ = inhibitorFd;
    refresh();
}

void ClosedLidAvailabilityModel::refresh() { state_ = inhibitorFd_ >= 0 ? ClosedLidState::onByDROX : ClosedLidState::off; }

void ClosedLidAvailabilityModel::restoreSleep(bool /*force*/) {
    // Closing the block's descriptor hands sleep back to the system; no question about other keep-awake
    // utilities is asked here.
    if (inhibitorFd_ >= 0) ::close(inhibitorFd_);
    inhibitorFd_ = -1;
    notice_.reset();
    refresh();
}

void ClosedLidActionGate::end() {
    pending_ = false;
    if (auto resume = std::exchange(deferredQuit_, nullptr)) resume();
}

void KeepHostAvailableAssertion::adopt(int inhibitorFd) {
    release();
    fd_ = inhibitorFd;
}

void KeepHostAvailableAssertion::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace velkora
