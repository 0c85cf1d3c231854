#pragma once
// The receiver's Overview page: under which name this computer offers itself as a display, where its
// session stands (with Show Window, Reconnect, Disconnect and Open Displays…), Auto-Reconnect, the paired
// and nearby computers and how a sender connects while none is (each with Open Devices…, where the window
// has a Devices page), and the stream's parameters while one is; while the sender offers clipboard sync,
// where that stands, a copy being received and the sender's copied files.
#include <optional>
#include <string>
#include <vector>

#include "receiver/role/ReceiverController.h"
#include "receiver/control/ReceiverSenderState.h"
#include "receiver/session/ReceiverSessionState.h"
#include "settings/SettingsPage.h"
#include "transport/policy/ConnectionRoute.h"
#include "wire/WireEnumerations.h"
#include "receiver/clipboard/ClipboardModel.h"

namespace velkora {

class UserDefaults;

// What the page reads of the receiver's clipboard client.
struct ReceiverClipboardFacts {
    ClipboardModel::SenderState state = ClipboardModel::SenderState::unavailable;
    bool always = false;
    std::string senderRead = "allowed";
    std::optional<ClipboardModel::Progress> progress;
    // The names of the sender's copied files and folders this computer could take.
    std::vector<std::string> senderFiles;
};
ReceiverClipboardFacts receiverClipboardFacts(const ClipboardModel& clipboard);

// What the page reads of the role and its running receiver.
struct ReceiverOverviewFacts {
    std::string serviceName;       // the name this receiver is announced under
    ReceiverStatusTitle statusTitle;  // the controller's title and tint
    std::string sessionStatus;     // the session's own status line
    bool connected = false;
    bool streaming = false;
    ReceiverSessionPhase phase = ReceiverSessionPhase::disconnected;
    std::optional<ConnectionPathDescription> connectionPath;
    std::optional<std::string> peerSignalMessage;
    bool autoReconnectEnabled = true;
    // The connected sender's name as this computer paired it; none when it is not paired.
    std::optional<std::string> sendingName;
    ReceiverSenderStateFields sender;
    std::optional<ReceiverDisplayMode> confirmedDisplayMode;
    std::optional<double> fps;
    bool audioPlaying = false;
    // None: the receiver has no clipboard client.
    std::optional<ReceiverClipboardFacts> clipboard;
};

// Where the page's buttons go. Main actor.
class ReceiverOverviewHost {
public:
    virtual ~ReceiverOverviewHost() = default;
    virtual void showVideoWindow() = 0;
    virtual void reconnect() = 0;
    virtual void disconnect() = 0;
    virtual void setAutoReconnectEnabled(bool enabled) = 0;
    virtual void openDisplays() = 0;
    virtual void openDevices() = 0;
    // A setting the page stores itself changed what it shows: it is drawn again.
    virtual void pageSettingChanged() = 0;
};

ActiveConnectionStatus receiverActiveConnection(const ReceiverOverviewFacts& facts);

// "overview.connectionInstructionsExpanded" is read from and written to `defaults`. `computers`: the rows
// of the paired and nearby computers, listed while not connected (empty: none to list); none where the
// window has no Devices page, which is then not offered either.
SettingsPage receiverOverviewPage(const ReceiverOverviewFacts& facts, UserDefaults& defaults, ReceiverOverviewHost& host,
                                  std::optional<std::vector<SettingsRow>> computers = std::nullopt);

}  // namespace velkora
