/*
 * Turns the receiver controller's pending offer into a three-button alert, with each button
 * handing the answer straight back to that controller.
 */
#include "settings/receiver/MirrorUnavailableOffer.h"

#include "receiver/role/ReceiverController.h"

namespace velkora {

std::optional<SettingsAlert> mirrorUnavailableOfferAlert(ReceiverController& receiver) {
    if (!receiver.mirrorUnavailableOffer()) return std::nullopt;
    // The buttons capture this pointer by value, so the controller has to outlive any alert built
    // here.
    ReceiverController* controller = &receiver;
    using Role = SettingsAlert::Button::Role;
    return SettingsAlert{
        "Mirror isn't available yet",
        "The other computer hasn't reported a usable display. You can wait for it to become available or use Extend.",
        {{"Use Extend", Role::plain, [controller] { controller->useExtendInstead(); }},
         {"Wait", Role::cancel, [controller] { controller->waitForMirrorDisplay(); }},
         {"Disconnect", Role::destructive, [controller] { controller->userDisconnect(); }}}};
}

}  // namespace velkora
