/*
 * Turns the closed-lid state its host publishes into what the row displays, and turns clicks into
 * requests to that host. The display methods read the state afresh on each call, so nothing here
 * can lag behind the host. A click changes nothing locally: it asks the host for an action, and
 * the result shows once the host's state or notice has changed. Announcing is the one part with
 * memory, which compares the host's notice with the last one seen.
 */
#include "power/ClosedLidAvailabilityRow.h"

namespace velkora {

void ClosedLidAvailabilityRow::shown() {
    // What shows when the row appears is not news: only later notices are announced.
    host_.refreshClosedLidState();
    // Taken after the refresh, so a notice already present by then counts as seen and published()
    // stays silent about it.
    announced_ = host_.closedLidNotice();
}

void ClosedLidAvailabilityRow::published() {
    const std::optional<ClosedLidNotice>& notice = host_.closedLidNotice();
    // Two empty optionals are equal too, so repeated publications without a notice end here.
    if (notice == announced_) return;
    // An empty notice is remembered as well: if notice A is cleared and A is published again
    // later, it is announced again. Storing comes before announcing, so a publication made from
    // inside `announce` finds the notice already recorded.
    announced_ = notice;
    if (notice && announce) announce(notice->text);
}

ClosedLidAvailabilityRow::Dot ClosedLidAvailabilityRow::dot() const {
    switch (state()) {
        case ClosedLidState::off: return Dot::dimmed;
        case ClosedLidState::onByDROX: return Dot::green;
        case ClosedLidState::onExternally: return Dot::blue;
        case ClosedLidState::authorizing:
        case ClosedLidState::unknown: return Dot::orange;
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new state is left unhandled.
    return Dot::orange;
}

bool ClosedLidAvailabilityRow::toggleOn() const {
    // While a change runs the toggle keeps the value from before it.
    if (state() == ClosedLidState::authorizing) return host_.closedLidPreventedSleepBeforeAction();
    return state() == ClosedLidState::onByDROX || state() == ClosedLidState::onExternally;
}

bool ClosedLidAvailabilityRow::toggleEnabled() const {
    // Unknown is not ruled out here, which is why setToggle() asks showsToggle() as well.
    return state() != ClosedLidState::onExternally && state() != ClosedLidState::authorizing;
}

std::string ClosedLidAvailabilityRow::accessibilityValue() const {
    switch (state()) {
        case ClosedLidState::off: return "Off, normal sleep";
        case ClosedLidState::onByDROX: return "On, turned on by Velkora";
        case ClosedLidState::onExternally: return "On, set outside Velkora";
        case ClosedLidState::authorizing: return "Waiting for administrator approval";
        case ClosedLidState::unknown: return "Sleep setting unavailable";
    }
    return "Sleep setting unavailable";
}

void ClosedLidAvailabilityRow::setToggle(bool on) {
    // A request for the value already displayed is dropped: with onByDROX, setToggle(true) runs
    // nothing and setToggle(false) goes on to restore.
    if (!showsToggle() || !toggleEnabled() || on == toggleOn()) return;
    if (on) return host_.runClosedLidAction("enable", [](ClosedLidAvailabilityModel& model) { model.enable(); });
    // The argument is false for a plain switch-off; clickNoticeButton() passes true after the
    // owner has chosen to go ahead anyway.
    host_.runClosedLidAction("restore", [](ClosedLidAvailabilityModel& model) { model.restoreSleep(false); });
}

std::string ClosedLidAvailabilityRow::description() const {
    switch (state()) {
        case ClosedLidState::off:
            return "Turns off all sleep on this computer while Velkora runs, so a laptop keeps running with its lid closed and no "
                   "external display. It also keeps you from putting it to sleep: choosing Suspend does nothing until you turn this "
                   "off. Keeping sleep off after Velkora quits asks for an administrator password.";
        case ClosedLidState::onByDROX:
            return "Turned on by Velkora. This computer won't sleep at all \u2014 not with the lid closed, and not when you choose "
                   "Suspend \u2014 until you turn this off. Keep it on power and ventilated, and don't put it in a bag while it's on.";
        case ClosedLidState::onExternally:
            return "Sleep is turned off on this computer, and Velkora has no current record of doing it. It may be another app, an "
                   "administrator using systemctl, Velkora before a restart, or another copy of Velkora. Velkora leaves it alone.";
        case ClosedLidState::authorizing: return "Waiting for administrator approval\u2026";
        case ClosedLidState::unknown: return "Can't read this computer's sleep setting, so Velkora won't change it.";
    }
    return "";
}

std::optional<std::string> ClosedLidAvailabilityRow::descriptionButton() const {
    if (state() == ClosedLidState::onExternally) return "Turn Sleep Back On\u2026";
    if (state() == ClosedLidState::unknown) return "Check Again";
    return std::nullopt;
}

void ClosedLidAvailabilityRow::clickDescriptionButton() {
    // The state is read again at the click, so a button left from an earlier state acts on the
    // current one, or does nothing if that state has no button.
    if (state() == ClosedLidState::onExternally) host_.askExternalRestore();
    else if (state() == ClosedLidState::unknown) host_.refreshClosedLidState();
}

std::optional<ClosedLidNotice::Kind> ClosedLidAvailabilityRow::noticeKind() const {
    if (!host_.closedLidNotice()) return std::nullopt;
    return host_.closedLidNotice()->kind;
}

std::optional<std::string> ClosedLidAvailabilityRow::noticeText() const {
    if (!host_.closedLidNotice()) return std::nullopt;
    return host_.closedLidNotice()->text;
}

// The order matters: clickNoticeButton() takes index 0 as going ahead and index 1 as declining.
// Without a notice the kind is empty and matches neither question.
std::vector<std::string> ClosedLidAvailabilityRow::noticeButtons() const {
    if (noticeKind() == ClosedLidNotice::Kind::confirmRestoreWithUtilities) return {"Turn Sleep Back On Anyway", "Keep Sleep Off"};
    if (noticeKind() == ClosedLidNotice::Kind::confirmExternalRestore) return {"Turn Sleep Back On", "Cancel"};
    return {};
}

void ClosedLidAvailabilityRow::clickNoticeButton(size_t index) {
    const auto kind = noticeKind();
    // The size check keeps index 1 from dismissing a notice that offers no answers.
    if (index == 1 && noticeButtons().size() == 2) return host_.dismissClosedLidNotice();
    if (index != 0) return;
    if (kind == ClosedLidNotice::Kind::confirmRestoreWithUtilities)
        host_.runClosedLidAction("restore", [](ClosedLidAvailabilityModel& model) { model.restoreSleep(true); });
    else if (kind == ClosedLidNotice::Kind::confirmExternalRestore)
        host_.runClosedLidAction("external restore", [](ClosedLidAvailabilityModel& model) { model.restoreExternal(); });
}

}  // namespace velkora
