#pragma once
// Captures one RandR monitor of an X server: its own xcb connection watched on its own serial queue,
// XDamage on the root window waking a grab at most once per minimum frame interval (a still screen
// costs nothing), an MIT-SHM grab of the monitor's rectangle into a pooled buffer, and the XFixes cursor
// drawn in when asked. With windows to leave out, a changed tick composes the picture from the top-level
// windows' Composite pixmaps instead (see `updateExcludedWindows`). An empty pool skips the tick; the change stays pending for the next one. Pixels
// are grabbed at the monitor's own size (the encoder scales). A stream that only carries sound watches no
// damage: after its first picture nothing drawn on the screen wakes it. A monitor that moves, shrinks or
// goes away ends the stream through `onStopped`; the owner starts a new one.
#include <memory>
#include <string>

#include "platform/capture/ScreenCapture.h"
#include "platform/audio/SystemAudioCapture.h"

namespace velkora {

class SerialQueue;

class XShmScreenCapture final : public ScreenCaptureStream {
public:
    // `display` is ":N" (empty: $DISPLAY); `audio` makes the sound capture when the configuration asks.
    XShmScreenCapture(std::string display, uint32_t displayID, const ScreenCaptureConfiguration& configuration,
                      ScreenCaptureOutput output, std::shared_ptr<Executor> outputExecutor,
                      SystemAudioCaptureFactory audio);
    ~XShmScreenCapture() override;
    XShmScreenCapture(const XShmScreenCapture&) = delete;
    XShmScreenCapture& operator=(const XShmScreenCapture&) = delete;

    void start(Completion done) override;
    void updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) override;
    // The pictures are the monitor's own pixels, at its size, whatever size the configuration names.
    bool resizesLive() const override { return true; }
    void updateAudioFilter(const AudioSourceFilter& filter, Completion done) override;
    void updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion done) override;
    void stop() override;

    struct Core;  // the X objects, touched only on the capture's queue

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

// The capture service of one X server.
class X11ScreenCaptureService final : public ScreenCaptureService {
public:
    X11ScreenCaptureService(std::string display, SystemAudioCaptureFactory audio)
        : display_(std::move(display)), audio_(std::move(audio)) {}
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                           const ScreenCaptureConfiguration& configuration,
                                                           ScreenCaptureOutput output,
                                                           std::shared_ptr<Executor> outputExecutor) override;

private:
    std::string display_;
    SystemAudioCaptureFactory audio_;
};

}  // namespace velkora
