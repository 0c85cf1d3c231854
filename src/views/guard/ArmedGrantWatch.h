#pragma once
// Reports a grant button to the process-wide record of armed grants for as long as it lives: armed while
// it is shown and enabled, so the device's input chain holds presses back while a click would grant.
// Main thread only.
#include <string>

class QAbstractButton;

namespace velkora {

class ArmedGrants;

// Watches `button`; `grants` (the shared record unless told) outlives it.
void watchArmedGrant(QAbstractButton& button);
void watchArmedGrant(QAbstractButton& button, ArmedGrants& grants);
// The watched `button` answers the question of the device `peerID` (empty: of none), whose pictures are then
// held while it is shown, where the capture cannot keep the owner's panels out of them.
void answersDevice(QAbstractButton& button, std::string peerID);

}  // namespace velkora
