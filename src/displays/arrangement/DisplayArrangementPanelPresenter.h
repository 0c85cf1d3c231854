#pragma once
// The owner's side of an arrangement question: the floating panel that shows which displays a device
// wants to move and answers allow or deny. One for the program; main actor only.
#include <cstdint>
#include <map>
#include <string>

#include "displays/arrangement/DisplayArrangementConfirmation.h"

namespace velkora {

class DisplayArrangementPanelPresenter {
public:
    virtual ~DisplayArrangementPanelPresenter() = default;
    // Shows the question of `deviceName`, each display under its name in `names` (a display without one
    // is "Display <id>"); while another question is on screen, answers `busy` at once. `done` is called
    // at most once, never for a withdrawn question.
    virtual void showArrangementPanel(const DisplayArrangementConfirmationRequest& request, const std::string& deviceName,
                                      const std::map<DisplayID, std::string>& names,
                                      DisplayArrangementConfirming::Completion done) = 0;
    // Withdraws the question of `token` when it is the one shown; its answer is dropped uncalled.
    virtual void dismissArrangementPanel(uint64_t token) = 0;
};

}  // namespace velkora
