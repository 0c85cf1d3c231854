#pragma once
// The receiver role's offer when the sender cannot mirror: an alert shown exactly while the receiver
// controller sets its offer, whose buttons answer it. The alert never clears the offer itself: it goes
// away when the controller does, as an effect of a button.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsPage.h"

namespace velkora {

class ReceiverController;

// The alert while `receiver` offers it, else none.
std::optional<SettingsAlert> mirrorUnavailableOfferAlert(ReceiverController& receiver);

}  // namespace velkora
