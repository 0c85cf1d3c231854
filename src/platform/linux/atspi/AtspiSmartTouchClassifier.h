#pragma once
// The smart-touch classifier over the AT-SPI accessibility bus: the showing top-level window under the
// point (the active one first), the deepest element there, and the chain of its ancestors. Without an
// accessibility bus, or when the bus does not answer within 50 ms a call, every point is neither.
// Thread contract: any thread; calls wait for the accessibility library's one lock. The first call connects.
#include <optional>

#include "platform/input/SmartTouchClassifier.h"
#include "platform/linux/atspi/AccessibilityBus.h"

namespace velkora {

class AtspiSmartTouchClassifier final : public SmartTouchClassifier {
public:
    explicit AtspiSmartTouchClassifier(AccessibilityBusAddresses addresses) : addresses_(std::move(addresses)) {}

    std::optional<SmartTouchVerdict> classify(ScreenPoint point) override;

private:
    AccessibilityBusAddresses addresses_;
};

}  // namespace velkora
