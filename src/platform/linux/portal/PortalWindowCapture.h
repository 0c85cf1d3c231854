#pragma once
// Tile streams of the windows the owner shared through the desktop portal: each window's pictures come
// from its own PipeWire stream of the device's share (PortalWindowShares), consumed as a
// PipeWireScreenCapture on the share's PipeWire remote. The desktop draws a shared window into its stream
// while other windows cover it, so a covered window's tile stays live. A complete sample holds the whole
// window at its own size: the part of the stream's buffers the desktop marks as the window (the portal's
// window picture has no decorations of ours to cut away), which is the size the share lists the window at
// from then on; a tick without a new picture is idle. A window no live share holds fails the start. The
// owner ending the sharing through the desktop ends the stream as stopped by the user; a stream whose
// node went while the sharing lives is the window closed (ENOENT), which leaves the share; any other end
// is the stream's own failure, and a new stream on the same session may follow. A monitor's tile is the
// stream of a monitor the owner shared with a device through the portal's chooser; a monitor nobody
// shared fails its start (EPERM): no tile records a monitor through a screen cast of its own.
#include <memory>

#include "platform/capture/ScreenCapture.h"
#include "platform/capture/WindowCapture.h"

namespace velkora {

class PortalWindowShares;

class PortalWindowCaptureService final : public WindowCaptureService {
public:
    explicit PortalWindowCaptureService(std::shared_ptr<PortalWindowShares> shares);

    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t windowID,
                                                          const ScreenCaptureConfiguration& configuration,
                                                          WindowCaptureOutput output,
                                                          std::shared_ptr<Executor> outputExecutor) override;
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                           const ScreenCaptureConfiguration& configuration,
                                                           WindowCaptureOutput output,
                                                           std::shared_ptr<Executor> outputExecutor) override;

private:
    std::shared_ptr<PortalWindowShares> shares_;
};

}  // namespace velkora
