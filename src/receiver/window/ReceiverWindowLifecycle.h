#pragma once
// The receiver video window's bookkeeping: whether full-screen changes are saved as the user's choice,
// and the delayed close after a stream ends, which a stream that comes back within the delay cancels.
// The window controller carries the rules out on the main actor; it schedules the close itself, with the
// token `streamEnded` answers.
#include <cstdint>
#include <optional>

#include "foundation/Clock.h"
#include "receiver/window/FullscreenPreference.h"

namespace velkora {

class ReceiverWindowLifecycle {
public:
    static constexpr Duration kCloseDelay = std::chrono::seconds(2);

    explicit ReceiverWindowLifecycle(FullscreenPreference preference) : preference_(preference) {}

    // The window was created for a show; true when it should be put into full screen once on screen.
    bool windowCreated();
    // The window entered (true) or left full screen; saved while the user's choice is tracked.
    void fullScreenChanged(bool fullscreen);
    // The stream ended: the token of the close to schedule `kCloseDelay` from now.
    int64_t streamEnded();
    // The window was shown while a stream runs: a scheduled close no longer applies.
    void shownWhileStreaming();
    // A scheduled close fired: true when the window should close now.
    bool closeFired(int64_t token);
    // The window closed, by that close or by the user.
    void windowClosed();

    bool isTrackingUserChoice() const { return isTrackingUserChoice_; }
    std::optional<int64_t> pendingClose() const { return pendingClose_; }

private:
    FullscreenPreference preference_;
    bool isTrackingUserChoice_ = false;
    std::optional<int64_t> pendingClose_;
    int64_t generation_ = 0;
};

}  // namespace velkora
