#pragma once
// The USB route's bridge as the program runs it: `start` dials a tunnel to the device's media port (9001)
// through the USB multiplexer, listens on 127.0.0.1 at a port the system picks and hands that port out;
// the session's connection there (the one from the source port the session names) is spliced byte for
// byte to the tunnel, and every other one is closed. Each
// direction reads at most 64 KiB and writes it before it reads again, so at most one chunk is in flight
// each way and the slower side holds the faster one back; the bytes (the session's own TLS) are never
// looked at. When either side ends, fails or cannot be written, both are closed and the bridge stops.
// A bridge runs once: `stop` is final, at any moment, and a stopped bridge is never started again.
//
// Everything runs on the strand of the queue the bridge was made with (the session's queue) when that is
// a serial queue, else on a strand of its own; `start`'s completion runs there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/usbmux/UsbmuxClient.h"
#include "routes/USBTLSBridge.h"

namespace velkora {

class UsbmuxTLSBridge final : public USBTLSBridge, public std::enable_shared_from_this<UsbmuxTLSBridge> {
public:
    static constexpr uint16_t kDevicePort = 9001;
    static constexpr size_t kChunk = 64 * 1024;
    static constexpr const char* kCancelledText = "USB secure bridge was cancelled";
    static constexpr const char* kListenerFailedText = "USB secure bridge listener failed: ";

    // Opens the tunnel to `port` of the device `udid` (the first listed device when none).
    using DialTunnel = std::function<void(std::optional<std::string> udid, uint16_t port,
                                          UsbmuxClient::Completion<std::shared_ptr<UsbmuxTunnel>> done)>;

    static std::shared_ptr<UsbmuxTLSBridge> make(std::optional<std::string> udid, Scheduler& queue, DialTunnel dial);
    ~UsbmuxTLSBridge() override;

    void start(StartCompletion completion) override;
    void stop() override;
    void expectPeer(uint16_t sourcePort) override;

    struct Impl;

private:
    explicit UsbmuxTLSBridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The sessions' bridges over the program's multiplexer client: each dial gives up after `limit`.
USBTLSBridgeFactory usbmuxBridges(UsbmuxClient client, Duration limit = UsbmuxClient::kCallLimit);

}  // namespace velkora
