// The words a person reads in Window view, character for character, as the program composes them: its
// apostrophes (a straight one where it is written so, a typographic one where that is), its ellipses and its
// arrows. One table over the places that compose them: the window picker, the panes, the notices of the
// other computer's answers and the app menus.
#include <gtest/gtest.h>

#include <string>

#include "views/workspace/chrome/PaneStatusText.h"
#include "views/workspace/picker/PickerTexts.h"
#include "workspace/client/actions/WorkspaceSenderActions.h"
#include "workspace/client/extend/ExtendedDisplayRequest.h"

namespace velkora {
namespace {

using Failure = WorkspaceAppOpening::Failure;
using Op = WindowFrameOp;
using Result = WindowFrameResult;
using S = SessionInputWireState;

// Collects texts from the picker, the panes, the window actions and the app menus in one table and
// compares each with its exact characters. The functions are called directly with plain facts, so
// no model, widget or connection is involved. All texts are composed while the table is built, and
// the loop at the end only compares them.
TEST(ShownWords, EachTextIsComposedWithItsOwnCharacters) {
    const std::string computer = "the other computer";
    // Some of these functions may return no text. The "-" stands in for that, so a missing text
    // fails as an ordinary mismatch with its row named, instead of an empty optional being read.
    // Facts a row does not name keep their defaults.
    auto status = [&](PickerTexts::StatusFacts facts) { return PickerTexts::statusMessage(facts, computer).value_or("-"); };
    // A missing result is a case of its own: the request was never confirmed, which reads
    // differently from one that failed.
    auto frame = [](Op op, std::optional<Result> result) { return WorkspaceSenderActions::windowActionResultText(op, result); };
    struct Row {
        // Printed when the row fails, as the two texts can look the same on screen while differing
        // in one apostrophe.
        const char* where;
        std::string shown;
        std::string expected;
    } rows[] = {
        {"the picker before the catalog", status({.hasCatalog = false}), "Asking the other computer for its windows\u2026"},
        {"the picker when the catalog is unavailable", status({.hasCatalog = true, .unavailable = true}),
         "The other computer can't list its windows right now. Check that Velkora may record the screen on the other computer."},
        {"an app that did not open", PickerTexts::failureTitle(Failure::launchFailed, "Files", computer), "Couldn\u2019t Open Files"},
        {"an app that did not answer", PickerTexts::failureTitle(Failure::noAnswer, "Files", computer), "Files Didn\u2019t Open"},
        {"control refused for an app", PickerTexts::failureTitle(Failure::controlDenied, "Files", computer), "Control Wasn\u2019t Allowed"},
        {"why an app did not open", PickerTexts::failureMessage(Failure::launchFailed, "Files", computer, S::allowed),
         "The other computer couldn\u2019t open Files. Try again, or choose a window instead."},
        {"this device's display not made", ExtendedDisplayRequest::kFailedNotice,
         "The other computer couldn\u2019t update the extended display."},
        {"Stage Manager not turned off", stageManagerHelpText("failed").value_or("-"),
         "The other computer didn't turn Stage Manager off. Try again, or turn it off on the other computer."},
        {"Stage Manager to be set up", stageManagerHelpText("setup").value_or("-"),
         "On the other computer, open Velkora Settings \u25B8 System \u25B8 Stage Manager and click Set Up Automatically."},
        {"a fill that failed", frame(Op::fill, Result::failed), "The other computer couldn\u2019t resize the window."},
        {"a restore that failed", frame(Op::restore, Result::failed),
         "The other computer couldn\u2019t restore the window\u2019s previous size."},
        {"a window that cannot be resized", frame(Op::fill, Result::notResizable), "This window can\u2019t be resized on the other computer."},
        {"nothing to restore", frame(Op::restore, Result::nothingToRestore), "There\u2019s no previous size to restore on the other computer."},
        {"a resize never confirmed", frame(Op::fill, std::nullopt), "The other computer didn\u2019t confirm resizing the window."},
        {"a window listed no more", frame(Op::fill, Result::stale), "That window isn\u2019t available on the other computer any more."},
        {"an app without menus", appMenuErrorText(""), "This app's menus aren't available."},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each text
    // that differs.
    for (const auto& row : rows) EXPECT_EQ(row.shown, row.expected) << row.where;
}

}  // namespace
}  // namespace velkora
