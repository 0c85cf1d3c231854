#include "views/workspace/chrome/MissionControlPause.h"

namespace velkora {

using Offer = MissionControlSource::MissionControlOffer;

std::string missionControlPauseText() { return "Paused while the other computer shows the overview of its windows"; }

std::string missionControlFoldedText() { return "Paused \u00b7 Window Overview"; }

std::string missionControlHideHint() {
    return "The overview stays open on the other computer. A small status stays on this window.";
}

std::string missionControlPressEscText() { return "Press Esc on the other computer to close it."; }

std::optional<std::string> missionControlNoticeButtonText(Offer offer) {
    switch (offer) {
    case Offer::exit: return "Exit the Window Overview";
    case Offer::requestControl: return "Request Control to Exit";
    case Offer::awaitingApproval: return "Awaiting Approval on the other computer\u2026";
    case Offer::pressEsc:
    case Offer::none: break;
    }
    return std::nullopt;
}

std::optional<MissionControlMenuEntry> missionControlMenuEntry(Offer offer) {
    switch (offer) {
    case Offer::exit: return MissionControlMenuEntry{"Exit the Window Overview", true};
    case Offer::requestControl: return MissionControlMenuEntry{"Request Control to Exit the Window Overview", true};
    case Offer::awaitingApproval: return MissionControlMenuEntry{"Awaiting Approval on the Other Computer\u2026", false};
    case Offer::pressEsc: return MissionControlMenuEntry{"Press Esc on the Other Computer to Close the Window Overview", false};
    case Offer::none: break;
    }
    return std::nullopt;
}

std::optional<std::string> missionControlAccessibleAction(Offer offer) {
    if (offer == Offer::exit) return std::string("Exit the Window Overview");
    if (offer == Offer::requestControl) return std::string("Request Control to Exit the Window Overview");
    return std::nullopt;
}

void runMissionControlOffer(MissionControlSource& model) {
    switch (model.missionControlAction()) {
    case Offer::exit: model.exitMissionControl(); break;
    case Offer::requestControl: model.requestInputControl(); break;
    case Offer::awaitingApproval:
    case Offer::pressEsc:
    case Offer::none: break;
    }
}

}  // namespace velkora
