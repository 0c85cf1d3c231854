#pragma once
// The window picker's words: its status line, the app confirmation, the opening's progress lines and the
// outcome dialogs, composed from the app's name and the other computer's name. Pure.
#include <optional>
#include <string>

#include "wire/WireEnumerations.h"
#include "workspace/client/opening/WorkspaceAppOpening.h"

namespace velkora::PickerTexts {

// `text` with its first letter upper-cased, for a sentence that begins with a name.
std::string sentence(std::string text);

// The line under the search field; none when the list speaks for itself.
struct StatusFacts {
    bool hasCatalog = false;
    bool unavailable = false;
    bool needsX11Session = false;  // the sender's desktop cannot show windows one by one
    bool windowsShown = false;
    bool appsShown = false;
    std::string query;  // as typed
};
std::optional<std::string> statusMessage(const StatusFacts& facts, const std::string& senderName);
// Why Window mode is not offered by a sender whose desktop cannot show windows one by one.
std::string windowsNeedX11Session(const std::string& senderName);

// Over the windows of a sender that lists only those its owner shares: which ones these are, and how to
// have more; `count` windows are shared.
std::string sharedWindowsNote(size_t count, const std::string& senderName);
std::string shareMoreLabel(bool asking, const std::string& senderName);

// The text is not empty once spaces and tabs are trimmed from both ends.
bool searching(const std::string& query);

// The confirmation asked before an app is opened.
struct Confirmation {
    std::string title;
    std::string message;
    bool offersOpen = false;            // control is held: open now
    bool offersRequestControl = false;  // ask for control, then open
};
Confirmation confirmation(const std::string& app, bool running, bool haveControl, bool inputAllowed,
                          SessionInputWireState control, bool forTile, const std::string& senderName);

// The progress box while an opening runs.
std::string progressStatus(const WorkspaceAppOpening& opening, bool slow, SessionInputWireState control,
                           const std::string& senderName);
std::string progressHint(const WorkspaceAppOpening& opening);

// The failure alert.
std::string failureTitle(WorkspaceAppOpening::Failure failure, const std::string& app, const std::string& senderName);
// `forDrop`: the opening was to put its window where its app was dropped.
std::string failureMessage(WorkspaceAppOpening::Failure failure, const std::string& app, const std::string& senderName,
                           SessionInputWireState control, bool forDrop = false);
// The alert's first button; none when it offers no retry.
struct RetryOffer {
    std::string label;
    bool reveal = false;
};
std::optional<RetryOffer> retryOffer(const WorkspaceAppOpening& opening, SessionInputWireState control);

// The several-windows choice.
std::string choiceTitle(const std::string& app);
std::string choiceMessage(const WorkspaceAppOpening& opening);
std::string windowLabel(const CatalogWindowItem& window);

}  // namespace velkora::PickerTexts
