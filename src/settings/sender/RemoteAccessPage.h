#pragma once
// The sender's Remote Access page: which devices are connected from afar now, the editor of each paired
// device's saved remote address (with its connection state, the address found through shared Tailscale
// addresses and the tailnet nodes to take one from), the switch of automatic remote access, and this
// computer's own Tailscale name and address. A saved address only says where to reach a device: every
// connection made with it still needs the device's pairing. Main actor.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/sender/RelaySettingsRows.h"
#include "settings/RemoteEndpointEditing.h"
#include "settings/SettingsPage.h"
#include "settings/sender/TailscaleViews.h"

namespace velkora {

class RelayHub;
class RelayHubModel;
class SenderController;
class TailscaleStatusReader;
class UserDefaults;

class RemoteAccessPage {
public:
    struct Parts {
        SenderController& controller;
        UserDefaults& defaults;
        // The sender role's paired devices (peer, name), in the trust store's order, and a peer's pinned key.
        std::function<PairedPeers()> pinnedPeers;
        std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf;
        // Reads this computer's tailnet status; none: every check finds Tailscale unavailable.
        TailscaleStatusReader* tailscale = nullptr;
        // The page must be drawn again (its own state changed).
        std::function<void()> changed;
        // The current date, for the age of shared addresses; none: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;
        // The relay hub of this computer's role; none: the page makes its model over the program's.
        RelayHub* relayHub = nullptr;
    };

    explicit RemoteAccessPage(Parts parts);
    ~RemoteAccessPage();

    // `copy` puts text on the clipboard; none: the page offers no Copy.
    SettingsPage page(const std::function<void(const std::string&)>& copy);
    // The page comes on screen anew: no device chosen, the fields at their start, no tailnet outcomes; a
    // check still under way is not shown when it ends.
    void appear();

private:
    SettingsSection statusSection();
    SettingsSection editorSection(const PairedPeers& peers);
    bool hasSavedHint() const;
    std::optional<std::string> automaticHost() const;
    std::optional<std::string> statusText() const;
    void choose(const std::string& peerID);
    void clearFeedback();
    void save();
    void remove();
    void connect();
    void useSuggestion(const std::string& address);
    // Runs the tool for one view's state; the outcome lands in the state it was asked for.
    void runTailscale(TailscaleCheck RemoteAccessPage::*view);
    void changed() const;

    Parts parts_;
    // The page's own relay model, made on first use; its section shows while the build has a relay.
    std::unique_ptr<RelayHubModel> relay_;
    RelayIDRowState relayID_;
    RemoteEndpointEditorState editor_;
    std::string port_ = "9001";
    TailscaleCheck thisComputer_;
    TailscaleCheck suggestions_;
    // Outcomes of runs started before the page last appeared are dropped.
    uint64_t appearance_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
