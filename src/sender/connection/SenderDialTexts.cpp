/*
 * Maps the state of a dial to the wording for the user, and a USB bridge error also to the two
 * flags its caller acts on. The asleep wording lives in one function that the others call.
 */
#include "sender/connection/SenderDialTexts.h"

namespace velkora {

std::string waitingForReceiverText(std::string_view endpointName, bool awaitingWake) {
    if (awaitingWake) return std::string(endpointName) + " is asleep — reconnects when it wakes…";
    return "Waiting for receiver at " + std::string(endpointName) + "…";
}

std::string waitingForDeviceText(std::string_view endpointName, bool awaitingWake) {
    if (awaitingWake) return waitingForReceiverText(endpointName, true);
    return "Waiting for the device to connect…";
}

USBBridgeFailureReport usbBridgeFailureReport(const USBBridgeError& error, std::string_view endpointName,
                                              bool awaitingWake) {
    if (error.usbmux) {
        // A refusal while the device sleeps still counts as a refusal; just the text changes. The
        // last two kinds break out to the general report below, which an error without a usbmux
        // part reaches too.
        switch (error.usbmux->kind) {
        case UsbmuxFailure::Kind::refused:
            return {awaitingWake ? waitingForReceiverText(endpointName, true)
                                 : std::string("Device found — open the Velkora app on it…"),
                    true, false};
        case UsbmuxFailure::Kind::noDevice:
            return {"Waiting for a USB device — plug in the iPhone or iPad…", false, false};
        case UsbmuxFailure::Kind::result:
        case UsbmuxFailure::Kind::protocolError: break;
        }
    }
    return {"USB connection failed: " + error.description, false, true};
}

}  // namespace velkora
