#pragma once
// Virtual monitors on X through RandR 1.5. Where the server has an output that no display is on, with a
// free CRTC (the dummy driver has several), the monitor is a mode of its own on that CRTC under a monitor
// of its name over the output (SetMonitor): Xorg keeps the pointer on what CRTCs show, and this way it
// goes onto the monitor too. Where there is none (Xvfb), it is a monitor without outputs covering a part
// of the framebuffer that no CRTC scans out; a server whose framebuffer is only ever as large as its one
// output's mode (Xephyr) gets that room by a larger mode on that output, with the owner's display kept
// as a monitor of its own over the output. Either way the desktop shows it and the X capture grabs it
// like any monitor, and its first settings settle which way it is: its display ID is then its output
// (as X names a monitor by its first output), else its name atom, for as long as it lives. It goes away
// with its mode and leaves the CRTC off.
// A new monitor goes to the right of everything shown, level with the primary monitor; the framebuffer
// grows to hold it (SetScreenSize) and shrinks to what is still shown when it goes or gets smaller. Its
// name atom carries the display's name and identity. X has no scaled modes and no scale of a monitor's
// own: the whole desktop shows its own pixels per point (`desktopScale`), so a monitor takes that many
// for each of the receiver's points, and that is its one mode.
// Thread-safe: one connection, used under a lock by the factory and every monitor it made.
#include <functional>
#include <memory>
#include <string>

#include "platform/displays/VirtualMonitors.h"

namespace velkora {

class RandrVirtualMonitors final : public VirtualMonitorFactory {
public:
    // `displayName` like ":0"; empty uses $DISPLAY. `connected()` tells whether the server answered with
    // RandR 1.5; when it did not, no monitor can be made. `desktopScale` tells the desktop's pixels per
    // point when asked (any thread); none, or an answer that is no scale, is 1.
    explicit RandrVirtualMonitors(const std::string& displayName, std::function<double()> desktopScale = {});
    ~RandrVirtualMonitors() override;
    RandrVirtualMonitors(const RandrVirtualMonitors&) = delete;
    RandrVirtualMonitors& operator=(const RandrVirtualMonitors&) = delete;

    bool connected() const { return connection_ != nullptr; }
    std::unique_ptr<VirtualMonitor> make(const VirtualMonitorDescriptor& descriptor) override;
    // The desktop's scale, whatever the receiver states.
    double pixelsPerPoint(double statedScale) override;

    // "<name> [VVVV:PPPP:SSSSSSSS]": the monitor's name atom, vendor, product and serial in hexadecimal.
    static std::string monitorName(const VirtualMonitorDescriptor& descriptor);

    struct Connection;  // inside the .cpp

private:
    class Monitor;
    std::shared_ptr<Connection> connection_;
    std::function<double()> desktopScale_;
};

}  // namespace velkora
