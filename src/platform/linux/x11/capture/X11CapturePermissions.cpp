/*
 * Finds each permission by trying it: a connection for the screen, the XTEST sink on a connection
 * for input. The lock is held during the attempt, so concurrent callers wait for its result.
 */
#include "platform/linux/x11/capture/X11CapturePermissions.h"

#include "platform/linux/x11/XServerConnection.h"
#include "platform/linux/x11/input/XTestEventSink.h"

namespace velkora {

bool X11CapturePermissions::screenRecordingGranted() {
    std::lock_guard guard(lock_);
    if (!screenGranted_) screenGranted_ = XServerConnection::open(display_).ok();
    return screenGranted_;
}

bool X11CapturePermissions::accessibilityGranted() {
    std::lock_guard guard(lock_);
    if (!inputGranted_) {
        auto connection = XServerConnection::open(display_);
        inputGranted_ = connection.ok() && XTestEventSink::open(*connection).ok();
    }
    return inputGranted_;
}

}  // namespace velkora
