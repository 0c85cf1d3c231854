#pragma once
// The receiver's Remote Access page: per paired computer, the private-network host (its Tailscale address
// or MagicDNS name, say) at which this computer reaches it from afar, saved with that computer's
// connect-request port 9003, which the receiver never lets a person change; then the switch of automatic
// remote access for paired computers. A saved host only says where to knock: every connection still needs
// the pairing. Main actor.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/RemoteEndpointEditing.h"
#include "settings/SettingsPage.h"

namespace velkora {

class UserDefaults;

class ReceiverRemoteAccessPage {
public:
    static constexpr uint16_t kConnectRequestPort = 9003;

    struct Parts {
        UserDefaults& defaults;
        // The receiver role's paired computers (peer, name), in the trust store's order.
        std::function<PairedPeers()> pinnedPeers;
        // The page must be drawn again (its own state or a stored setting changed).
        std::function<void()> changed;
    };

    explicit ReceiverRemoteAccessPage(Parts parts) : parts_(std::move(parts)) {}

    // `separateRole`: the receiver role keeps its own "receiver."-prefixed settings.
    std::vector<SettingsSection> sections(bool separateRole);
    // The page comes on screen anew: no computer chosen, no message.
    void appear();

private:
    SettingsSection editorSection(bool separateRole);
    bool hasSavedHint(bool separateRole) const;
    void choose(const std::string& peerID, bool separateRole);
    void save(bool separateRole);
    void remove(bool separateRole);
    void changed() const;

    Parts parts_;
    RemoteEndpointEditorState editor_;
};

}  // namespace velkora
