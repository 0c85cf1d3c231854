#pragma once
// The session's side of a Window-mode start: what the start may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/session/SenderSession.h"
#include "sender/session/SenderSessionStartLink.h"
#include "workspace/engine/session/WindowModeStart.h"

namespace velkora {

class SenderSession::WindowStartLink final : public WindowModeStart::Host {
public:
    explicit WindowStartLink(SenderSession& session) : s_(session) {}

    SessionFollow::Host& follow() override { return *s_.captureStartLink_; }
    bool isWakeRequestedByUser(uint64_t generation) const override { return s_.isWakeRequestedByUser(generation); }
    void log(std::string_view line) override { s_.logLine(line); }
    std::optional<DeviceHello> lastHello() const override { return s_.facts_.hello; }
    StreamQuality quality() const override { return s_.quality(); }
    double canvasPixelsPerPoint(double statedScale) const override { return s_.desktopPixelsPerPoint(statedScale); }
    void noteCanvasCaptureStarted(int width, int height) override {
        if (s_.adaptiveCoordinator_) s_.adaptiveCoordinator_->noteCaptureStarted(width, height, qualityScale(s_.quality()));
    }
    int frameRateFor(int pixelsWide, int pixelsHigh) const override {
        return s_.targetFrameRate(pixelsWide, pixelsHigh).fps;
    }
    SessionWorkspace& workspace() override { return *s_.workspace_; }
    SessionWindowAudio& windowAudio() override { return *s_.windowAudio_; }
    void startCarrier(const UserDefaults& defaults, uint32_t displayID, int pixelsWide, int pixelsHigh,
                      std::optional<uint64_t> generation, std::optional<uint64_t> claim,
                      std::function<void(Status)> done) override {
        captureStart::startDisplay(*s_.captureStartLink_, defaults, displayID, pixelsWide, pixelsHigh, generation, {},
                                   std::move(done), claim);
    }
    void postStatus(std::string text) override {
        captureStart::postStatus(s_.captureStartLink_->reach(), std::move(text));
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
