#pragma once
// The computer's record of one session to one receiver.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/ConnectionPhase.h"

namespace velkora {

// What the controller asks of a device session's sender.
class SessionSender {
public:
    virtual ~SessionSender() = default;
    // Announces "closing" to the device; `completion` runs once, after the send or after a fallback.
    virtual void disconnect(std::function<void()> completion) = 0;
};

struct DeviceSession {
    std::string id;
    std::string name;
    std::optional<std::string> routeLabel;
    CaptureMode mode = CaptureMode::extend;
    CaptureLifecyclePhase capturePhase = CaptureLifecyclePhase::stopped;
    bool failed = false;
    bool awaitingApproval = false;
    bool videoActive = false;
    bool allowInput = false;
    bool authenticated = false;  // the application handshake is done
    std::shared_ptr<SessionSender> sender;
};

}  // namespace velkora
