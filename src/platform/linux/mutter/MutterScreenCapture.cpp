#include "platform/linux/mutter/MutterScreenCapture.h"

#include <cerrno>

#include "foundation/Executor.h"
#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/mutter/MutterCastSession.h"
#include "platform/linux/mutter/MutterDesktop.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterVirtualMonitors.h"

namespace velkora {

namespace {

// The monitor's stream: a screen-cast session's of its own, or a virtual monitor's that is recorded
// already, read as it is.
class MutterCaptureSource final : public PipeWireCaptureSource {
public:
    MutterCaptureSource(uint32_t displayID, std::shared_ptr<MutterVirtualStreams> virtualStreams,
                        std::shared_ptr<MutterPointerScreen> pointerScreen)
        : displayID_(displayID), virtualStreams_(std::move(virtualStreams)), pointerScreen_(std::move(pointerScreen)) {}

    std::optional<Error> open(PipeWireCaptureOpening opening) override {
        // A virtual monitor's own stream carries no pointer: one drawn into the pixels is recorded anew.
        if (virtualStreams_ && !opening.configuration.showsCursor)
            if (auto shown = virtualStreams_->find(displayID_)) return adopt(std::move(shown), std::move(opening));
        auto bus = platform::linux_bus::openSessionBus();
        if (!bus) return bus.error();
        auto state = MutterDisplayState::read(bus->get());
        if (!state) return state.error();
        const MutterMonitor* monitor = state->monitor(displayID_);
        if (!monitor || !monitor->currentMode())
            return Error{"display " + std::to_string(displayID_) + " is not listed", ENODEV};
        for (const auto& shown : state->descriptions())
            if (shown.displayID == displayID_)
                monitorPixels_ = ScreenRect{double(shown.pixels.x), double(shown.pixels.y), double(shown.pixels.width),
                                            double(shown.pixels.height)};
        return record(monitor->connector, std::move(opening));
    }

    // The compositor tells no client where the pointer is, except as the metadata of a stream that does not
    // draw it: each picture's (or pointer-only buffer's) position is where the owner's pointer now is.
    void sawFrame(const PipeWireFrame& frame) override {
        if (frame.pixels) streamSize_ = {frame.pixels->width, frame.pixels->height};
        else if (stream_ && !streamSize_.first)
            if (auto size = stream_->size()) streamSize_ = *size;
        if (!pointerScreen_ || !frame.cursor || !monitorPixels_) return;  // hidden or not, it is there
        if (auto at = desktopPointOfStreamPointer({double(frame.cursor->x), double(frame.cursor->y)}, streamSize_.first,
                                                  streamSize_.second, *monitorPixels_))
            pointerScreen_->placed(*at);
    }

    void close() override {
        if (stream_) stream_->stop();
        stream_.reset();
        sessionWatch_.reset();
        session_.reset();
        if (adopted_) adopted_->detach(attachment_);
        adopted_.reset();
    }

    // The session's news (closed, compositor gone) comes on its bus, watched on the capture's queue; a
    // virtual monitor's session is its owner's, and ends its stream with it.
    std::optional<Error> sessionEnd() override {
        if (session_ && !session_->poll()) return Error{session_->endReason(), 0};
        if (adopted_ && !adopted_->alive()) return Error{adopted_->endReason(), 0};
        return std::nullopt;
    }

    // Whether the compositor draws the pointer is fixed for a session: a new one records it anew.
    bool reopensFor(const ScreenCaptureConfiguration& from, const ScreenCaptureConfiguration& to) const override {
        return from.showsCursor != to.showsCursor;
    }

    // Whichever part noticed first (the stream, the session, the bus), a compositor no longer on the
    // bus is the whole display gone: say so, not which part broke.
    Error endOf(Error error) override {
        if (!sessionBusNameOwned(mutter::kScreenCastName)) return Error{"the desktop's display server is gone", 0};
        return Error{std::move(error.message), 0};
    }

private:
    std::optional<Error> record(const std::string& connector, PipeWireCaptureOpening opening) {
        MutterCastRequest request;
        request.connector = connector;
        request.embedsCursor = opening.configuration.showsCursor;
        auto started = MutterCastSession::start(request);
        if (!started) return started.error();
        session_ = std::move(*started);
        auto q = opening.queue.lock();
        if (!q) return Error{"the capture was stopped", ECANCELED};
        sessionWatch_ = session_->watch(*q, std::move(opening.sessionNews));
        if (!sessionWatch_) return Error{"cannot watch the screen-cast session", EIO};
        auto opened = PipeWireStream::open(pipeWireCaptureStreamOptions(session_->nodeID(), opening.configuration),
                                           std::move(opening.events), q);
        if (!opened) return opened.error();
        stream_ = *opened;
        return std::nullopt;
    }

    std::optional<Error> adopt(std::shared_ptr<MutterVirtualStream> shown, PipeWireCaptureOpening opening) {
        auto q = opening.queue.lock();
        if (!q) return Error{"the capture was stopped", ECANCELED};
        adopted_ = std::move(shown);
        attachment_ = adopted_->attach(std::move(opening.events), q);
        return std::nullopt;
    }

    const uint32_t displayID_;
    const std::shared_ptr<MutterVirtualStreams> virtualStreams_;
    const std::shared_ptr<MutterPointerScreen> pointerScreen_;
    std::optional<ScreenRect> monitorPixels_;  // the recorded monitor on the desktop
    std::pair<int, int> streamSize_{0, 0};
    std::unique_ptr<MutterCastSession> session_;
    std::unique_ptr<BusWatch> sessionWatch_;  // the session's bus, read as things arrive on it
    std::shared_ptr<PipeWireStream> stream_;
    std::shared_ptr<MutterVirtualStream> adopted_;  // a virtual monitor's own stream, read instead of a session
    uint64_t attachment_ = 0;
};

PipeWireCapturePace mutterPace() {
    PipeWireCapturePace pace;
    pace.queueName = "capture.mutter";
    pace.tickedByPictures = true;
    pace.sessionReadEvery = std::chrono::milliseconds(100);  // while pictures come
    pace.sessionTellsNews = true;
    // The stream ends a little before the bus tells of a compositor that died: the session's news is
    // waited for, for half a second, so that the end says what really happened.
    pace.streamEndWait = std::chrono::milliseconds(500);
    // The session is closed before a stop returns, so that the compositor's monitor is free for the next.
    pace.stopWaitsForClose = true;
    return pace;
}

}  // namespace

MutterScreenCaptureService::MutterScreenCaptureService(std::shared_ptr<MutterVirtualStreams> virtualStreams,
                                                       std::shared_ptr<MutterPointerScreen> pointerScreen)
    : PipeWireScreenCaptureService(
          [virtualStreams = std::move(virtualStreams),
           pointerScreen = std::move(pointerScreen)](uint32_t displayID) -> std::unique_ptr<PipeWireCaptureSource> {
              return std::make_unique<MutterCaptureSource>(displayID, virtualStreams, pointerScreen);
          },
          mutterPace()) {}

}  // namespace velkora
