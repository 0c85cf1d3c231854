/*
 * Turns the controller's optional status title into the line and coloured dot the windows show.
 * The badge takes its text from the same fallback as the status line, so the two agree even before
 * the session has a title.
 */
#include "settings/receiver/ReceiverSettingsWindowModel.h"

#include "receiver/role/ReceiverController.h"

namespace velkora {

ReceiverStatusTitle receiverShownStatus(const ReceiverController& receiver) {
    return receiver.statusTitle().value_or(ReceiverStatusTitle{"Waiting for a computer\u2026"});
}

ReceiverToolbarStatus receiverToolbarStatus(const ReceiverController& receiver) {
    const ReceiverStatusTitle shown = receiverShownStatus(receiver);
    switch (shown.tint) {
        case ReceiverStatusTitle::Tint::orange: return {StatusDotColor::orange, shown.text};
        case ReceiverStatusTitle::Tint::red: return {StatusDotColor::red, shown.text};
        case ReceiverStatusTitle::Tint::green: return {StatusDotColor::green, shown.text};
        case ReceiverStatusTitle::Tint::normal: break;
    }
    // The normal tint leaves the switch and gets the neutral dot.
    return {StatusDotColor::secondary, shown.text};
}

}  // namespace velkora
