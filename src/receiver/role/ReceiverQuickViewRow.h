#pragma once
// The quick view's block for the receiver role: which computer's session this one shows and where that
// session stands, and whether the video window can be brought back (while a picture is streamed, even
// after the user closed the window).
#include <optional>
#include <string>

namespace velkora {

class ReceiverController;

struct ReceiverQuickViewRow {
    std::string name;    // the sending computer as this one paired it
    std::string status;  // the receiver's status line
    bool videoActive = false;
    bool canShowVideoWindow = false;
    bool operator==(const ReceiverQuickViewRow&) const = default;
};

// None while the role is off or no authenticated sender is connected.
std::optional<ReceiverQuickViewRow> receiverQuickViewRow(const ReceiverController& controller);

}  // namespace velkora
