/*
 * Composes the picker's sentences from plain values and keeps no state between calls. The other
 * computer's name goes in as given, except where it begins a sentence, which is where sentence()
 * capitalises it. Where several conditions can hold at once, the tests run in order of precedence
 * and the first match decides, so moving a test changes what people read. The control state is an
 * argument of its own, so the same opening is worded differently once that state changes.
 */
#include "views/workspace/picker/PickerTexts.h"

#include <QString>

#include "foundation/text/TextTrim.h"

namespace velkora::PickerTexts {

namespace {

using Failure = WorkspaceAppOpening::Failure;
const std::string kQuote = "\"";

}  // namespace

// Goes through QString so that a first letter outside ASCII is upper-cased as well; the rest of
// the text stays as it is. Empty text comes back empty, since there is no first character to
// touch.
std::string sentence(std::string text) {
    QString shown = QString::fromStdString(text);
    if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
    return shown.toStdString();
}

// A query of blanks alone counts as no search, so statusMessage stays silent instead of claiming
// that nothing matches.
bool searching(const std::string& query) { return !trimmedView(query, TrimSet::spacesAndTab).empty(); }

std::optional<std::string> statusMessage(const StatusFacts& facts, const std::string& senderName) {
    // Without a catalog the facts about windows and apps mean nothing yet, so this comes first.
    if (!facts.hasCatalog) return "Asking " + senderName + " for its windows\u2026";
    // With both flags set, the session explanation wins over the advice about screen recording.
    if (facts.needsX11Session) return windowsNeedX11Session(senderName);
    if (facts.unavailable)
        return sentence(senderName) +
               " can't list its windows right now. Check that Velkora may record the screen on the other computer.";
    // Past this line no window is listed and a real query is typed. With term as the query, listed
    // apps give: No open windows match "term". Without apps the last line says that nothing
    // matches at all.
    if (facts.windowsShown || !searching(facts.query)) return std::nullopt;
    if (facts.appsShown) return "No open windows match " + kQuote + facts.query + kQuote + ".";
    return "Nothing on " + senderName + " matches " + kQuote + facts.query + kQuote + ".";
}

std::string windowsNeedX11Session(const std::string& senderName) {
    return "Window mode needs an X11 session. " + sentence(senderName) +
           " is signed in to a Wayland session, where its windows can\u2019t be shown one by one. Mirror and Extend "
           "still show its screen.";
}

std::string sharedWindowsNote(size_t count, const std::string& senderName) {
    // Noun and verb change together: 0 gives "No windows are", 1 gives "1 window is", 3 gives "3
    // windows are".
    const std::string shared = count == 0   ? "No windows are"
                               : count == 1 ? "1 window is"
                                            : std::to_string(count) + " windows are";
    return shared + " shared from " + senderName + ": only the windows its owner chooses there are listed. "
           "Share More Windows asks them on " + senderName + " to choose more.";
}

std::string shareMoreLabel(bool asking, const std::string& senderName) {
    return asking ? "Waiting for " + senderName + "’s choice…" : "Share More Windows…";
}

Confirmation confirmation(const std::string& app, bool running, bool haveControl, bool inputAllowed,
                          SessionInputWireState control, bool forTile, const std::string& senderName) {
    Confirmation shown;
    shown.title = running ? app + " has no window you can show. Open a new one on " + senderName + "?"
                          : "Open " + app + " on " + senderName + "?";
    shown.offersOpen = haveControl;
    // At most one of the two offers is set, since they need opposite values of haveControl.
    // Neither is set when input is not allowed or control requests are turned off; the message
    // below then explains why nothing can be opened.
    shown.offersRequestControl = !haveControl && inputAllowed && control != SessionInputWireState::requestsDisabled;
    if (haveControl)
        shown.message = forTile ? "Its window goes in this tile; nothing else in your layout changes. It opens without "
                                  "coming to the front on the other computer."
                                : "Its window shows here when it opens. It opens without coming to the front on the "
                                  "other computer.";
    else if (!inputAllowed)
        shown.message = "Opening apps needs a live connection with control of the other computer.";
    else if (control == SessionInputWireState::requestsDisabled)
        shown.message = sentence(senderName) +
                        " doesn\u2019t accept control requests from this computer, so apps can\u2019t be opened from "
                        "here. To allow it, change this computer\u2019s input setting in Velkora on " +
                        senderName + ".";
    else
        shown.message = "Opening apps needs control of the other computer. Once it allows it, " + app +
                        (forTile ? " opens and its window goes in this tile." : " opens and its window shows here.");
    return shown;
}

std::string progressStatus(const WorkspaceAppOpening& opening, bool slow, SessionInputWireState control,
                           const std::string& senderName) {
    // Waiting for control is tested before slowness, so an opening still held up by permission is
    // not described as an app that is slow to open.
    if (std::holds_alternative<WorkspaceAppOpening::AwaitingControl>(opening.phase)) {
        if (control == SessionInputWireState::requesting)
            return "Waiting for " + senderName + " to allow control. " + opening.name + " opens then.";
        return "Requesting control to open " + opening.name + "\u2026";
    }
    if (slow) return opening.name + " is taking a while to open\u2026";
    return "Opening " + opening.name + " on " + senderName + "\u2026";
}

std::string progressHint(const WorkspaceAppOpening& opening) {
    return opening.tile ? "Its window goes in this tile." : "Its window shows here when it opens.";
}

std::string failureTitle(Failure failure, const std::string& app, const std::string& senderName) {
    // There is no default label, so a compiler that checks enum switches can point out a value
    // added later. The empty return covers a value outside the cases.
    switch (failure) {
        case Failure::launchFailed: return "Couldn\u2019t Open " + app;
        case Failure::noAnswer: return app + " Didn\u2019t Open";
        case Failure::noWindow: return "No " + app + " Window to Show";
        case Failure::controlDenied: return "Control Wasn\u2019t Allowed";
        case Failure::controlEnded: return "Control Ended";
        case Failure::tileChanged: return "The Tile Changed";
        case Failure::disconnected: return "Disconnected";
        case Failure::hostLocked: return sentence(senderName) + " Locked";
    }
    return {};
}

std::string failureMessage(Failure failure, const std::string& app, const std::string& senderName,
                           SessionInputWireState control, bool forDrop) {
    // For the sentences that begin with the computer's name; inside a sentence senderName is used
    // as given.
    const std::string name = sentence(senderName);
    switch (failure) {
        case Failure::launchFailed: return name + " couldn\u2019t open " + app + ". Try again, or choose a window instead.";
        case Failure::noAnswer: return name + " didn\u2019t answer. Check that this computer still has control, then try again.";
        case Failure::noWindow:
            return app + " is open on " + senderName + ", but has no window to show here. Show a Window on the Other "
                   "Computer brings " + app + " to the front there so it opens one. Or choose a window instead.";
        case Failure::controlDenied:
            // Turned-off requests are told apart from a plain refusal. retryOffer gives no button
            // in this state either, so the alert doesn't invite a request that cannot be made.
            if (control == SessionInputWireState::requestsDisabled)
                return name + " doesn\u2019t accept control requests from this computer, so " + app + " wasn\u2019t opened.";
            return app + " wasn\u2019t opened: opening apps needs control of the other computer.";
        case Failure::controlEnded:
            return "Control of " + senderName + " ended before " + app + " opened, so it may not have opened.";
        case Failure::tileChanged:
            if (forDrop)
                return "The panes changed while " + app + " was opening, so nothing was put there. If " + app +
                       " opened, you can choose its window.";
            return "That tile changed or was removed while " + app + " was opening, so nothing was put there. If " + app +
                   " opened, you can choose its window.";
        case Failure::disconnected: return "The connection to " + senderName + " ended while " + app + " was opening.";
        case Failure::hostLocked:
            return name + " locked while " + app + " was opening, so nothing was put here. Try again now that it\u2019s unlocked.";
    }
    return {};
}

std::optional<RetryOffer> retryOffer(const WorkspaceAppOpening& opening, SessionInputWireState control) {
    const auto* failed = std::get_if<WorkspaceAppOpening::Failed>(&opening.phase);
    // Turned-off control requests rule out the reveal offer too, because this test precedes it.
    if (!failed || control == SessionInputWireState::requestsDisabled) return std::nullopt;
    // Decided before canRetry(), so a missing window gets its own button whatever canRetry() would
    // say. This is the one offer with reveal set.
    if (failed->failure == Failure::noWindow) return RetryOffer{"Show a Window on the Other Computer", true};
    if (!opening.canRetry()) return std::nullopt;
    const bool aboutControl = failed->failure == Failure::controlDenied || failed->failure == Failure::controlEnded;
    return RetryOffer{aboutControl ? "Request Control Again" : "Try Again", false};
}

std::string choiceTitle(const std::string& app) { return "Which " + app + " window?"; }

std::string choiceMessage(const WorkspaceAppOpening& opening) {
    // Tested first, so a choice asked again because the picked window closed says so, even for an
    // attached opening.
    if (opening.pickWasStale) return "That window closed. Choose another.";
    if (opening.attached) return "Choose the window to show fullscreen.";
    return "It opened more than one window. Choose the one to show.";
}

std::string windowLabel(const CatalogWindowItem& window) { return window.title.empty() ? "Untitled Window" : window.title; }

}  // namespace velkora::PickerTexts
