#pragma once
// Captures one monitor of GNOME's compositor: a screen-cast session of its own (MutterCastSession)
// records the monitor, and its PipeWire stream is consumed as a PipeWireScreenCapture. The compositor
// sends a picture only when the monitor changed: the capture is ticked by its pictures, a still screen
// ten times a second. The pointer is drawn into the pixels by the compositor when the configuration
// shows it, and sent as metadata beside them when it does not (that position is where the pointer is); a virtual monitor of the program's own is
// read, without the pointer, from the stream that keeps it shown. A session the compositor closes, a
// stream that stops and a compositor that leaves the bus end the stream through `onStopped`; the owner
// starts a new one.
#include <memory>

#include "platform/linux/pipewire/PipeWireScreenCapture.h"

namespace velkora {

class MutterVirtualStreams;
class MutterPointerScreen;

// The capture service of the compositor on the session bus; the virtual monitors of `virtualStreams`
// are captured through their own streams, any other display is recorded. Where a stream's metadata puts
// the pointer is told to `pointerScreen`.
class MutterScreenCaptureService final : public PipeWireScreenCaptureService {
public:
    explicit MutterScreenCaptureService(std::shared_ptr<MutterVirtualStreams> virtualStreams = nullptr,
                                        std::shared_ptr<MutterPointerScreen> pointerScreen = nullptr);
};

}  // namespace velkora
