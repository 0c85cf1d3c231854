#include "platform/linux/portal/PortalWindowCapture.h"

#include <cerrno>

#include "foundation/Executor.h"
#include "platform/linux/pipewire/PipeWireScreenCapture.h"
#include "platform/linux/portal/PortalScreenCapture.h"
#include "platform/linux/portal/PortalWindowShares.h"

namespace velkora {

namespace {

// The code of a capture the owner stopped (the sender's stop code).
constexpr int kWindowSharingEnded = -3817;

// How long a window's stream may take to agree on a format with the desktop.
constexpr Duration kWindowFormatWait = std::chrono::seconds(5);
// How long a stream that ended waits for the portal to say why.
constexpr Duration kPortalNewsWait = std::chrono::milliseconds(500);

// One shared window's stream, or a shared monitor's (`display`). The share's session is the device's,
// and stays when the stream ends.
class PortalWindowSource final : public PipeWireCaptureSource {
public:
    PortalWindowSource(std::shared_ptr<PortalWindowShares> shares, uint32_t windowID, bool display = false)
        : shares_(std::move(shares)), windowID_(windowID), display_(display) {}

    std::optional<Error> open(PipeWireCaptureOpening opening) override {
        // A monitor nobody shared is not recorded behind the owner's back.
        auto found = display_ ? shares_->displayStream(windowID_) : shares_->stream(windowID_);
        if (!found && display_)
            return Error{"display " + std::to_string(windowID_) + " is not shared through the desktop portal", EPERM};
        if (!found) return Error{"window " + std::to_string(windowID_) + " is not shared through the desktop portal", ENOENT};
        session_ = found->session;
        node_ = found->nodeID;
        auto opened = openPortalSessionStream(*session_, node_, opening, std::nullopt);
        if (!opened) return opened.error();
        stream_ = std::move(opened).value();
        return std::nullopt;
    }

    void close() override {
        if (stream_) stream_->stop();
        stream_.reset();
        session_.reset();
    }

    std::optional<Error> sessionEnd() override {
        if (session_ && session_->closedByPortal())
            return Error{"the sharing of window " + std::to_string(windowID_) + " was ended through the desktop portal",
                         kWindowSharingEnded};
        return std::nullopt;
    }

    // The owner's stop is told as the session's end; a node gone while the session lives is the window
    // gone (it closed), which leaves the share; any other end is a failure of the stream alone.
    Error endOf(Error error) override {
        if (auto ended = sessionEnd()) return *ended;
        if (error.code == kPipeWireNodeGone && !display_) {
            shares_->windowGone(windowID_);
            return Error{"window " + std::to_string(windowID_) + " closed: its stream ended for good", ENOENT};
        }
        return error;
    }

    // The window is listed at the size its pictures come at (a window's part of a stream of its monitor's).
    void sawFrame(const PipeWireFrame& frame) override {
        if (!frame.pixels || display_) return;
        const std::pair size{frame.pixels->width, frame.pixels->height};
        if (size == seenSize_) return;
        seenSize_ = size;
        shares_->sawWindowSize(windowID_, size.first, size.second);
    }

    std::optional<Error> awaitingStream() const override {
        if (stream_ && stream_->size()) return std::nullopt;
        return Error{"the stream of window " + std::to_string(windowID_) + " (node " + std::to_string(node_) +
                         ") never started",
                     ENODEV};
    }

private:
    const std::shared_ptr<PortalWindowShares> shares_;
    const uint32_t windowID_;
    const bool display_;
    std::shared_ptr<platform::linux_bus::PortalSession> session_;
    std::shared_ptr<PipeWireStream> stream_;
    uint32_t node_ = 0;
    std::pair<int, int> seenSize_{0, 0};
};

PipeWireCapturePace portalWindowPace() {
    PipeWireCapturePace pace;
    pace.queueName = "capture.portal.window";
    pace.streamStartWait = kWindowFormatWait;
    // A stream ends a little before the portal tells the owner ended the sharing: the portal's word is
    // waited for, so that the end says which it was.
    pace.streamEndWait = kPortalNewsWait;
    return pace;
}

// A display capture's samples as a tile's: a picture is the whole window (or monitor) at its own size.
ScreenCaptureOutput tileSamples(WindowCaptureOutput output) {
    ScreenCaptureOutput samples;
    samples.onScreen = [onSample = std::move(output.onSample)](ScreenSample screen) {
        if (!onSample) return;
        WindowCaptureSample sample;
        sample.presentationSeconds = screen.presentationSeconds;
        if (screen.status == ScreenSampleStatus::complete && screen.pixels && !screen.pixels->isEmpty()) {
            sample.info.status = WindowFrameStatus::complete;
            sample.info.contentRect =
                CaptureFrameRect{0, 0, double(screen.pixels->width), double(screen.pixels->height)};
            sample.info.scaleFactor = 1.0;
            sample.info.contentScale = 1.0;
            sample.pixels = std::move(screen.pixels);
        } else {
            sample.info.status = WindowFrameStatus::idle;
        }
        onSample(std::move(sample));
    };
    samples.onStopped = std::move(output.onStopped);
    return samples;
}

}  // namespace

PortalWindowCaptureService::PortalWindowCaptureService(std::shared_ptr<PortalWindowShares> shares)
    : shares_(std::move(shares)) {}

std::shared_ptr<ScreenCaptureStream> PortalWindowCaptureService::makeWindowStream(
    uint32_t windowID, const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    return std::make_shared<PipeWireScreenCapture>(std::make_unique<PortalWindowSource>(shares_, windowID),
                                                   portalWindowPace(), configuration, tileSamples(std::move(output)),
                                                   std::move(outputExecutor));
}

std::shared_ptr<ScreenCaptureStream> PortalWindowCaptureService::makeDisplayStream(
    uint32_t displayID, const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    return std::make_shared<PipeWireScreenCapture>(std::make_unique<PortalWindowSource>(shares_, displayID, true),
                                                   portalWindowPace(), configuration, tileSamples(std::move(output)),
                                                   std::move(outputExecutor));
}

}  // namespace velkora
