#pragma once
// The receiver's Displays page: what the sender streams to this computer (video on or off, Mirror or
// Extend, which of its screens is mirrored, the shape and text size of the display it adds), each a request
// the sender confirms, and whether the video window opens in full screen. A control shows what the sender
// last confirmed or the request still open, and is locked while the sender cannot take the request.
#include <optional>
#include <string>

#include "displays/virtual/ExtendDisplayShape.h"
#include "receiver/control/ReceiverSenderState.h"
#include "settings/SettingsPage.h"
#include "wire/StreamStateMessages.h"
#include "wire/WireEnumerations.h"

namespace velkora {

class UserDefaults;

// What the page reads of the role and its running receiver.
struct ReceiverDisplaysFacts {
    bool connected = false;
    int senderProtocolVersion = 1;
    bool streaming = false;
    ReceiverSenderStateFields sender;
    std::optional<ReceiverDisplayMode> confirmedDisplayMode;
    std::optional<ReceiverDisplayMode> pendingDisplayMode;
    std::optional<MirrorDisplayStateUpdate> mirrorDisplays;
    std::optional<ExtendDisplayShapePreference> confirmedExtendShape;
    std::optional<ExtendDisplayShapePreference> pendingExtendShape;
    bool senderReportsDesktopSize = false;
    std::optional<MaxFPSStateUpdate> lastMaxFPSState;
};

// Where the page's requests go. Main actor; nothing is waited for.
class ReceiverDisplaysHost {
public:
    virtual ~ReceiverDisplaysHost() = default;
    virtual void sendVideoRequest(bool enabled) = 0;
    virtual void requestDisplayMode(ReceiverDisplayMode mode) = 0;
    virtual void dismissModeRefusal() = 0;
    // None: the sender picks.
    virtual void requestMirrorDisplay(const std::optional<std::string>& uuid) = 0;
    virtual void requestExtendShape(const ExtendDisplayShapePreference& preference) = 0;
    virtual void showVideoWindow() = 0;
    // "Open in Full Screen" was just stored: a video window open now enters or leaves full screen with it.
    virtual void openInFullScreenChanged(bool on) = 0;
};

// "receiverFullscreen" is read from and written to `defaults`.
SettingsPage receiverDisplaysPage(const ReceiverDisplaysFacts& facts, UserDefaults& defaults, ReceiverDisplaysHost& host);

}  // namespace velkora
