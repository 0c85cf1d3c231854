#pragma once
// The texts a sender session shows and logs while it dials its device and when a dial fails.
#include <string>
#include <string_view>

#include "routes/USBTLSBridge.h"

namespace velkora {

inline constexpr std::string_view kCertificateRejectedText =
    "Velkora couldn't verify the device that answered and didn't connect. If this device's identity was reset (for "
    "example after reinstalling Velkora), Forget it and pair again; otherwise another device on this network may be "
    "answering in its place.";
inline constexpr std::string_view kQUICProtocolViolationText =
    "Velkora stopped a QUIC session that broke the protocol. Try again, or choose TCP for this device.";
inline constexpr std::string_view kLocalNetworkBlockedText =
    "The system is blocking Velkora from connecting to devices. Allow Velkora's connections to your local network in "
    "your firewall settings.";

std::string waitingForReceiverText(std::string_view endpointName, bool awaitingWake);
// What an Extend session shows while it sets up the device's display: the asleep text while it sleeps.
std::string waitingForDeviceText(std::string_view endpointName, bool awaitingWake);

// What the user is told when a USB bridge could not start, and whether it counts as a refused dial.
struct USBBridgeFailureReport {
    std::string text;
    bool countsAsRefusal = false;
    bool logged = false;  // "usb dial failed: " is logged for errors that are not a refusal or a missing device
    bool operator==(const USBBridgeFailureReport&) const = default;
};
USBBridgeFailureReport usbBridgeFailureReport(const USBBridgeError& error, std::string_view endpointName,
                                              bool awaitingWake);

}  // namespace velkora
