#pragma once
// The window listing of a desktop that offers no window list nor per-window capture (a Wayland session,
// reached through the compositor's services or the desktop portal): every listing fails with
// kWindowModeNeedsX11 (code ENOTSUP). Window mode's start meets it as its refusal, and the device's window
// catalog is answered with it, so that the device can say why.
#include <cerrno>
#include <functional>

#include "platform/capture/ShareableContentSource.h"

namespace velkora {

inline constexpr const char* kWindowModeNeedsX11 = "Window mode needs an X11 session";

class RefusedWindowListing final : public ShareableContentSource {
public:
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override {
        done(unexpected(Error{kWindowModeNeedsX11, ENOTSUP}));
    }
    void watch(std::function<void()>) override {}
    void stop() override {}
};

}  // namespace velkora
