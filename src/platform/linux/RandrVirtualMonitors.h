#pragma once
// Virtual monitors on X through RandR 1.5: a monitor without outputs (SetMonitor) covering a part of the
// framebuffer that no CRTC scans out, which the desktop shows and the X capture grabs like any monitor.
// A new monitor goes to the right of everything shown, level with the primary monitor; the framebuffer
// grows to hold it (SetScreenSize) and shrinks to what is still shown when it goes or gets smaller. Its
// name atom carries the display's name and identity, and is its display ID. X has no scaled modes: a
// HiDPI monitor simply has two pixels per point, and that is its one mode.
// Thread-safe: one connection, used under a lock by the factory and every monitor it made.
#include <memory>
#include <string>

#include "platform/VirtualMonitors.h"

namespace velkora {

class RandrVirtualMonitors final : public VirtualMonitorFactory {
public:
    // `displayName` like ":0"; empty uses $DISPLAY. `connected()` tells whether the server answered with
    // RandR 1.5; when it did not, no monitor can be made.
    explicit RandrVirtualMonitors(const std::string& displayName);
    ~RandrVirtualMonitors() override;
    RandrVirtualMonitors(const RandrVirtualMonitors&) = delete;
    RandrVirtualMonitors& operator=(const RandrVirtualMonitors&) = delete;

    bool connected() const { return connection_ != nullptr; }
    std::unique_ptr<VirtualMonitor> make(const VirtualMonitorDescriptor& descriptor) override;

    // "<name> [VVVV:PPPP:SSSSSSSS]": the monitor's name atom, vendor, product and serial in hexadecimal.
    static std::string monitorName(const VirtualMonitorDescriptor& descriptor);

    struct Connection;  // inside the .cpp

private:
    class Monitor;
    std::shared_ptr<Connection> connection_;
};

}  // namespace velkora
