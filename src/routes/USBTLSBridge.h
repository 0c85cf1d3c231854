#pragma once
// The USB route's bridge: a loopback listener whose accepted connection is spliced to a tunnel to a port
// of the device through the USB multiplexer, so that the session's TLS runs end to end over the cable.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "foundation/Executor.h"
#include "platform/usbmux/Usbmux.h"

namespace velkora {

// A bridge start failure: a multiplexer failure, or another error with its description.
struct USBBridgeError {
    std::optional<UsbmuxFailure> usbmux;
    std::string description;
};

class USBTLSBridge {
public:
    using StartCompletion = std::function<void(std::variant<uint16_t, USBBridgeError>)>;
    virtual ~USBTLSBridge() = default;
    // Yields the loopback port the bridge listens on, or the error; `completion` runs once, on any thread.
    virtual void start(StartCompletion completion) = 0;
    // Cancels the bridge; a pending start fails.
    virtual void stop() = 0;
    // The source port on 127.0.0.1 of the session's own connection: only a connection from there is
    // spliced; the loopback port is anyone's to connect to, and every other connection is closed.
    virtual void expectPeer(uint16_t sourcePort) = 0;
};

// Makes the bridge to the device `udid` (any attached device when none), working on `queue`.
using USBTLSBridgeFactory = std::function<std::shared_ptr<USBTLSBridge>(std::optional<std::string> udid, Scheduler& queue)>;

}  // namespace velkora
