#pragma once
// A window capture service with its server canvas taken away: its streams read pixels, so an engine over
// it composes on our CPU. For comparing the two compose paths over the same display server.
#include <memory>

#include "platform/capture/WindowCapture.h"

namespace velkora::testing {

class PixelCaptureService final : public WindowCaptureService {
public:
    explicit PixelCaptureService(std::shared_ptr<WindowCaptureService> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t windowID, const ScreenCaptureConfiguration& configuration,
                                                          WindowCaptureOutput output,
                                                          std::shared_ptr<Executor> executor) override {
        return inner_->makeWindowStream(windowID, configuration, std::move(output), std::move(executor));
    }
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID, const ScreenCaptureConfiguration& configuration,
                                                           WindowCaptureOutput output,
                                                           std::shared_ptr<Executor> executor) override {
        return inner_->makeDisplayStream(displayID, configuration, std::move(output), std::move(executor));
    }

private:
    std::shared_ptr<WindowCaptureService> inner_;
};

}  // namespace velkora::testing
