#pragma once
// Captures one monitor of GNOME's compositor: a screen-cast session of its own (MutterCastSession)
// records the monitor, and its PipeWire stream (PipeWireStream) brings the pictures, on a serial queue of
// the capture's own. The compositor sends a picture only when the monitor changed: while pictures come a
// tick at the minimum frame interval delivers the newest, and a still screen is ticked only ten times a
// second (an idle sample each) until the next picture, which is delivered one frame interval after the
// tick before it. The pointer is drawn into the pixels by the compositor when the configuration shows it, and
// sent as metadata beside them when it does not; a virtual monitor of the program's own is read, without
// the pointer, from the stream that keeps it shown. A session the compositor closes, a stream that stops and
// a compositor that leaves the bus end the stream through `onStopped`; the owner starts a new one.
#include <memory>

#include "platform/ScreenCapture.h"

namespace velkora {

class MutterVirtualStreams;
class SerialQueue;

class MutterScreenCapture final : public ScreenCaptureStream {
public:
    // A display that is one of `virtualStreams` is read from its own stream; any other is recorded.
    MutterScreenCapture(uint32_t displayID, const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
                        std::shared_ptr<Executor> outputExecutor,
                        std::shared_ptr<MutterVirtualStreams> virtualStreams = nullptr);
    ~MutterScreenCapture() override;
    MutterScreenCapture(const MutterScreenCapture&) = delete;
    MutterScreenCapture& operator=(const MutterScreenCapture&) = delete;

    void start(Completion done) override;
    void updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) override;
    void stop() override;

    struct Core;

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

// The capture service of the compositor on the session bus; the virtual monitors of `virtualStreams`
// are captured through their own streams.
class MutterScreenCaptureService final : public ScreenCaptureService {
public:
    explicit MutterScreenCaptureService(std::shared_ptr<MutterVirtualStreams> virtualStreams = nullptr)
        : virtualStreams_(std::move(virtualStreams)) {}
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                           const ScreenCaptureConfiguration& configuration,
                                                           ScreenCaptureOutput output,
                                                           std::shared_ptr<Executor> outputExecutor) override;

private:
    std::shared_ptr<MutterVirtualStreams> virtualStreams_;
};

}  // namespace velkora
