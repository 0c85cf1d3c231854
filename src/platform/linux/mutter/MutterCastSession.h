#pragma once
// One screen-cast session of GNOME's compositor on its own session-bus connection: a monitor recorded
// (RecordMonitor) or a virtual monitor made for the stream (RecordVirtual), the PipeWire node it offers,
// and, when asked, a remote-desktop session joined to it for posting input on the stream. The
// compositor ends a session whose client leaves the bus, so the session lives exactly as long as this
// object. Not thread-safe: its owner calls it from one queue; `start` waits (up to a few seconds) for the
// compositor's answers.
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/Clock.h"
#include "foundation/Result.h"
#include "platform/linux/dbus/BusWatch.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

class SerialQueue;

struct MutterCastRequest {
    enum class Source : uint8_t { monitor, virtualMonitor };
    Source source = Source::monitor;
    std::string connector;  // the monitor recorded; unused for a virtual one
    bool embedsCursor = false;  // the pointer in the pixels; else as metadata beside them
    // No pointer at all, neither in the pixels nor beside them. A virtual monitor's stream whose pointer
    // goes as metadata may send a pointer-only buffer at a change of the screen, and then none of the
    // picture that changed.
    bool hidesCursor = false;
    bool remoteDesktop = false; // a remote-desktop session that posts input on this stream
};

class MutterCastSession {
public:
    static Result<std::unique_ptr<MutterCastSession>> start(const MutterCastRequest& request,
                                                            Duration wait = std::chrono::seconds(5));
    ~MutterCastSession();
    MutterCastSession(const MutterCastSession&) = delete;
    MutterCastSession& operator=(const MutterCastSession&) = delete;

    uint32_t nodeID() const { return nodeID_; }
    // The stream's object path (the input calls name it).
    const std::string& streamPath() const { return streamPath_; }
    // The remote-desktop session's object path; empty without one.
    const std::string& remoteDesktopPath() const { return remoteDesktopPath_; }
    sd_bus* bus() const { return bus_.get(); }
    // Reads what the bus has; false once the compositor closed the session or left the bus.
    bool poll();
    // Reads the bus whenever something arrives on it, on `queue` (the one the session is used on from
    // now on), and calls `news` after each reading; `poll` then tells what it brought. None when the
    // connection cannot be watched. Drop the watch before the session.
    std::unique_ptr<BusWatch> watch(SerialQueue& queue, std::function<void()> news);
    const std::string& endReason() const { return endReason_; }

private:
    MutterCastSession() = default;
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*);
    void stopSessions();

    platform::linux_bus::BusPtr bus_;
    std::string castPath_;
    std::string streamPath_;
    std::string remoteDesktopPath_;
    uint32_t nodeID_ = 0;
    bool closed_ = false;
    std::string endReason_;
    sd_bus_slot* streamAdded_ = nullptr;
    sd_bus_slot* castClosed_ = nullptr;
    sd_bus_slot* remoteClosed_ = nullptr;
    sd_bus_slot* ownerChanged_ = nullptr;
};

}  // namespace velkora
