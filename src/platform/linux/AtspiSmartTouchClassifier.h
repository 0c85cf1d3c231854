#pragma once
// The smart-touch classifier over the AT-SPI accessibility bus: the showing top-level window under the
// point (the active one first), the deepest element there, and the chain of its ancestors. Without an
// accessibility bus, or when the bus does not answer within 50 ms a call, every point is neither.
// Thread contract: one caller at a time (the classifier queue); the first call connects.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SmartTouchClassifier.h"

namespace velkora {

// Where the accessibility bus may be found: its own address, else the session bus that tells it.
struct AccessibilityBusAddresses {
    std::optional<std::string> accessibility;  // AT_SPI_BUS_ADDRESS
    std::optional<std::string> session;        // DBUS_SESSION_BUS_ADDRESS
    static AccessibilityBusAddresses fromEnvironment();
};

class AtspiSmartTouchClassifier final : public SmartTouchClassifier {
public:
    explicit AtspiSmartTouchClassifier(AccessibilityBusAddresses addresses) : addresses_(std::move(addresses)) {}

    std::optional<SmartTouchVerdict> classify(ScreenPoint point) override;

private:
    bool connect();

    AccessibilityBusAddresses addresses_;
    std::mutex lock_;
    std::optional<bool> connected_;
};

}  // namespace velkora
