#pragma once
// One screen-cast session of the desktop portal, with the owner's input joined to it when asked: create,
// select the devices and the sources (a monitor, a virtual source where the portal offers one, or any
// number of windows the owner picks where it offers window sources; the pointer as metadata; kept until
// the owner revokes it), start (the owner is asked unless a restore token
// names an earlier grant), then the PipeWire remote of its streams and the input posted on them. A restore
// token the portal no longer takes is dropped and the owner asked once more; a refusal is final. Calls block
// for their answer (up to the time-out) and are serialized on the session's own connection; any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/linux/portal/PortalRequest.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora::platform::linux_bus {

// Source types and cursor modes of the ScreenCast portal; device types of the RemoteDesktop portal.
inline constexpr uint32_t kPortalSourceMonitor = 1;
inline constexpr uint32_t kPortalSourceWindow = 2;
inline constexpr uint32_t kPortalSourceVirtual = 4;
inline constexpr uint32_t kPortalCursorEmbedded = 2;
inline constexpr uint32_t kPortalCursorMetadata = 4;
inline constexpr uint32_t kPortalDeviceKeyboard = 1;
inline constexpr uint32_t kPortalDevicePointer = 2;
inline constexpr uint32_t kPortalPersistUntilRevoked = 2;

struct PortalSessionRequest {
    bool virtualSource = false;  // a new virtual monitor instead of an existing one
    bool windows = false;        // the windows the owner picks, as many as they like, instead of a monitor
    bool monitorsToo = false;    // with `windows`: the owner may pick monitors beside them
    bool input = true;           // the owner's keyboard and pointer joined to the session
    std::optional<std::string> restoreToken;
    std::shared_ptr<PortalCancellation> cancellation;  // cuts the start's waits short from another thread
};

struct PortalGrant {
    std::vector<PortalStream> streams;        // never empty
    std::optional<std::string> restoreToken;  // what names this grant at the next start, when kept
    uint32_t devices = 0;                     // the input devices granted
    bool askedAgain = false;                  // the restore token given was no longer taken
};

struct PortalStartError {
    enum class Kind {
        refused,             // the owner cancelled (response 1) or the portal refused (2): final
        virtualUnavailable,  // no virtual source is offered
        windowsUnavailable,  // no window source is offered
        failed,              // no portal, a failed call, an unreadable or missing answer, no answer in time
    };
    Kind kind = Kind::failed;
    std::string message;
    uint32_t response = 0;  // the portal's answer when it refused
    bool timedOut = false;
    bool cancelled = false;  // the wait was cut short through the request's cancellation
};

class PortalSession {
public:
    // The portal on the session bus (or the bus at `busAddress`); each request waits up to `timeout`.
    static Result<std::unique_ptr<PortalSession>> open(const std::optional<std::string>& busAddress,
                                                       std::chrono::milliseconds timeout);
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    uint32_t availableSourceTypes() const { return sourceTypes_; }
    // Starts the session; one start per session.
    Result<PortalGrant, PortalStartError> start(const PortalSessionRequest& request);
    // The PipeWire remote of the started session's streams: a file descriptor the caller owns.
    Result<int> openPipeWireRemote();

    // Input on the started session. Positions are in the stream's pixels; buttons and keys are Linux
    // input event codes. Each waits for the portal to take it (up to a second).
    Result<void> pointerMotionAbsolute(uint32_t stream, double x, double y);
    Result<void> pointerButton(int32_t code, bool pressed);
    Result<void> pointerAxis(double dx, double dy);
    Result<void> pointerAxisDiscrete(uint32_t axis, int32_t steps);
    Result<void> keyboardKeycode(int32_t code, bool pressed);
    Result<void> keyboardKeysym(int32_t keysym, bool pressed);

    // Whether the portal closed the started session (the owner ended the sharing through the desktop);
    // reads what the portal sent meanwhile, without waiting.
    bool closedByPortal();

    // Ends the session at the portal; safe to repeat.
    void close();

private:
    PortalSession(BusPtr bus, std::chrono::milliseconds timeout) : bus_(std::move(bus)), timeout_(timeout) {}
    Result<PortalGrant, PortalStartError> startOnce(const PortalSessionRequest& request, bool& tokenRefused);
    Result<PortalAnswer, PortalStartError> ask(PortalCall call, const char* step);
    Result<void> sendInput(const char* method, const char* signature, ...);
    std::string nextToken();
    void closeLocked();
    static int onClosed(sd_bus_message* message, void* userdata, sd_bus_error*);

    std::mutex lock_;
    BusPtr bus_;
    std::chrono::milliseconds timeout_;
    uint32_t sourceTypes_ = 0;
    uint32_t cursorModes_ = 0;
    uint32_t deviceTypes_ = 0;
    uint32_t remoteDesktopVersion_ = 0;
    std::string session_;  // the session handle, once created
    sd_bus_slot* closedMatch_ = nullptr;
    bool closedByPortal_ = false;
    bool joined_ = false;  // a remote-desktop session: input goes with it
    uint64_t tokens_ = 0;
    std::shared_ptr<PortalCancellation> cancellation_;  // the running start's
};

}  // namespace velkora::platform::linux_bus
