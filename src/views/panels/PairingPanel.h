#pragma once
// The receiver role's floating "Pairing Request" panel. One panel for the whole run, hidden rather than
// closed between pairings and shown again, with fresh content, at the next request.
#include <memory>

#include "pairing/protocol/PairingPromptModel.h"

class QDialog;

namespace velkora {

namespace ReceiverPairingPanel {

// Shows the prompt's pending pairing; does nothing when none is pending. Main actor only.
void show(const std::shared_ptr<PairingPromptModel>& prompt);

// The panel, once it has been created (tests and the window controller look at it).
QDialog* panel();

// What closing the panel does to the prompt it currently shows (held weakly).
class PanelDelegate {
public:
    explicit PanelDelegate(std::weak_ptr<PairingPromptModel> prompt) : prompt_(std::move(prompt)) {}
    void windowWillClose();

private:
    std::weak_ptr<PairingPromptModel> prompt_;
};

}  // namespace ReceiverPairingPanel
}  // namespace velkora
