#pragma once
// What this program may do on an X server: any client that can connect may read the screen, and input
// can be posted where the server offers the XTEST extension. Both are asked again until they hold once.
#include <mutex>
#include <string>

#include "platform/capture/CapturePermissions.h"

namespace velkora {

class X11CapturePermissions final : public CapturePermissions {
public:
    // `display` empty: $DISPLAY.
    explicit X11CapturePermissions(std::string display) : display_(std::move(display)) {}

    bool screenRecordingGranted() override;
    bool accessibilityGranted() override;

private:
    std::string display_;
    std::mutex lock_;
    bool screenGranted_ = false;
    bool inputGranted_ = false;
};

}  // namespace velkora
