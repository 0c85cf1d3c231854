#pragma once
// Screen capture through the desktop portal. A capture start asks the portal for a session (the owner is
// asked unless the grant kept for this display choice is taken again), opens the PipeWire remote of its
// stream and consumes the stream as a PipeWireScreenCapture, started once the stream agreed on a format;
// a tick at the minimum frame interval delivers the newest picture when one came since the last tick, an
// idle sample otherwise. The session stays live while its capture runs, so the device's input can be posted on its
// stream. An owner's refusal ends the start with the not-permitted code and one log line naming the
// portal's answer; nothing asks again until the next start. A stop while the owner is still asked takes
// the question back and closes the session at once; the start is answered as stopped. A session the portal
// closes (the owner ended the sharing through the desktop) stops the capture with the stopped-by-user code.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/displays/ScreenGeometry.h"
#include "platform/linux/pipewire/PipeWireScreenCapture.h"
#include "platform/linux/portal/PortalSession.h"

namespace velkora {

class UserDefaults;

// The display numbers the portal's streams are known by: the portal shows one source per session, a
// monitor the owner picks or a virtual monitor of its own.
inline constexpr uint32_t kPortalDisplayID = 1;
inline constexpr uint32_t kPortalVirtualDisplayID = 2;

// Opens the stream of node `nodeID` of a started session on the session's PipeWire remote, with the
// opening's events, at `preferredSize` when given.
Result<std::shared_ptr<PipeWireStream>> openPortalSessionStream(platform::linux_bus::PortalSession& session,
                                                                uint32_t nodeID, PipeWireCaptureOpening& opening,
                                                                std::optional<std::pair<int, int>> preferredSize);

// The live sessions of the portal: started for a capture, kept for that capture's input, with the grants
// the owner gave kept per display choice ("mirror" for a monitor, "extend" for a virtual one) in the
// settings store.
class PortalGrants {
public:
    struct Options {
        std::optional<std::string> busAddress;  // none: the session bus
        std::chrono::milliseconds timeout = std::chrono::seconds(60);  // the owner's time to choose
        UserDefaults* defaults = nullptr;  // outlives the grants
        std::function<void(std::string_view)> log;
        bool input = true;  // the owner's keyboard and pointer joined to each session
    };
    struct Live {
        std::shared_ptr<platform::linux_bus::PortalSession> session;
        platform::linux_bus::PortalStream stream;
        ScreenRect bounds;  // the stream's part of the desktop, in its pixels
        bool virtualSource = false;
    };

    explicit PortalGrants(Options options) : options_(std::move(options)) {}

    // The stored restore token key of a display choice.
    static std::string tokenKey(bool virtualSource);

    // Starts a session, blocking until the owner answered, the time-out passed or `cancellation` cut the
    // wait short (the owner's choice is then taken back and the session closed).
    Result<Live, platform::linux_bus::PortalStartError> start(
        bool virtualSource, std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation = nullptr);
    // The session started last and not ended yet.
    std::optional<Live> current() const;
    void end(const std::shared_ptr<platform::linux_bus::PortalSession>& session);
    // Where the monitor's stream lies: the live stream's, else the last one's, else none.
    std::optional<ScreenRect> bounds() const;
    // Whether the portal offers virtual monitors; asked of the portal each time.
    bool offersVirtualMonitors() const;
    // The pixel size of the virtual monitor an extending session asked for, while it is wanted.
    std::optional<std::pair<int, int>> virtualSize() const;
    void setVirtualSize(std::optional<std::pair<int, int>> size);
    // The pointer as the stream last showed it or this program last put it, whichever came later.
    std::optional<ScreenPoint> pointer() const;
    void notePointer(ScreenPoint point);
    void log(std::string_view line) const {
        if (options_.log) options_.log(line);
    }

private:
    Options options_;
    mutable std::mutex lock_;
    std::optional<Live> current_;
    std::optional<ScreenRect> lastBounds_;
    std::optional<std::pair<int, int>> virtualSize_;
    std::optional<ScreenPoint> pointer_;
};

// The capture service of the portal: `kPortalVirtualDisplayID` is captured from a virtual monitor's
// session, any other display from a monitor's.
class PortalScreenCaptureService final : public PipeWireScreenCaptureService {
public:
    explicit PortalScreenCaptureService(std::shared_ptr<PortalGrants> grants);
};

}  // namespace velkora
