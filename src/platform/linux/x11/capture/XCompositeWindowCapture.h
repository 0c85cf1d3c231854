#pragma once
// Captures one client window of an X server over the connection the window captures of that server
// share (`XWindowCaptureConnection`), on its queue: the window manager's frame that holds the window
// redirected through Composite (so its pixmap keeps what other windows cover), XDamage on the frame, and
// an MIT-SHM read of the frame's pixmap into a pooled buffer when it changed. A sample says where the
// client's content lies in the frame (points are pixels on X). Ticks come of the server's events, not of
// a clock: a change is read at most once a minimum frame interval; an interval after the last read an
// idle sample tells that the window has been still since; an unmapped or iconic window gives one
// suspended sample; then nothing runs until the server tells of the window again. With
// `picturesOnServer` a tick reads no pixels: its complete sample names the frame window for the server
// canvas, and reads the pixels only for one who asks. A window that is destroyed ends the stream
// through `onStopped`. Monitors are captured through `XShmScreenCapture`.
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/WindowCapture.h"

namespace velkora {

class SerialQueue;
class XWindowCaptureConnection;

class XCompositeWindowCapture final : public ScreenCaptureStream {
public:
    XCompositeWindowCapture(std::shared_ptr<XWindowCaptureConnection> connection, uint32_t windowID,
                            const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output,
                            std::shared_ptr<Executor> outputExecutor);
    ~XCompositeWindowCapture() override;
    XCompositeWindowCapture(const XCompositeWindowCapture&) = delete;
    XCompositeWindowCapture& operator=(const XCompositeWindowCapture&) = delete;

    void start(Completion done) override;
    void updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) override;
    void stop() override;

    struct Core;  // the X objects, touched only on the connection's queue

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

// The tile streams of one X server: windows through Composite, all of them on one connection while any
// is open; monitors through MIT-SHM.
class X11WindowCaptureService final : public WindowCaptureService {
public:
    explicit X11WindowCaptureService(std::string display) : display_(std::move(display)) {}
    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t windowID, const ScreenCaptureConfiguration& configuration,
                                                          WindowCaptureOutput output,
                                                          std::shared_ptr<Executor> outputExecutor) override;
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                           const ScreenCaptureConfiguration& configuration,
                                                           WindowCaptureOutput output,
                                                           std::shared_ptr<Executor> outputExecutor) override;
    // Through RENDER, when the server has it.
    std::unique_ptr<ServerCanvas> makeServerCanvas() override;

private:
    std::string display_;
    std::mutex lock_;
    std::weak_ptr<XWindowCaptureConnection> windows_;  // the window captures' connection, while one holds it
};

}  // namespace velkora
