#include "settings/receiver/ReceiverSettingsWindowModel.h"

#include "receiver/role/ReceiverController.h"

namespace velkora {

ReceiverToolbarStatus receiverToolbarStatus(const ReceiverController& receiver) {
    const auto& shown = receiver.statusTitle();
    if (!shown) return {StatusDotColor::secondary, "Waiting for a computer\u2026"};
    switch (shown->tint) {
        case ReceiverStatusTitle::Tint::orange: return {StatusDotColor::orange, shown->text};
        case ReceiverStatusTitle::Tint::red: return {StatusDotColor::red, shown->text};
        case ReceiverStatusTitle::Tint::green: return {StatusDotColor::green, shown->text};
        case ReceiverStatusTitle::Tint::normal: break;
    }
    return {StatusDotColor::secondary, shown->text};
}

}  // namespace velkora
