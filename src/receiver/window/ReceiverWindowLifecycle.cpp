#include "receiver/window/ReceiverWindowLifecycle.h"

namespace velkora {

bool ReceiverWindowLifecycle::windowCreated() {
    isTrackingUserChoice_ = true;
    return preference_.receiverFullscreenEnabled();
}

void ReceiverWindowLifecycle::fullScreenChanged(bool fullscreen) {
    if (isTrackingUserChoice_) preference_.set(fullscreen);
}

int64_t ReceiverWindowLifecycle::streamEnded() {
    ++generation_;
    pendingClose_ = generation_;
    return generation_;
}

void ReceiverWindowLifecycle::shownWhileStreaming() {
    ++generation_;
    pendingClose_.reset();
}

bool ReceiverWindowLifecycle::closeFired(int64_t token) {
    if (pendingClose_ != token) return false;
    pendingClose_.reset();
    return true;
}

void ReceiverWindowLifecycle::windowClosed() {
    isTrackingUserChoice_ = false;
    ++generation_;
    pendingClose_.reset();
}

}  // namespace velkora
