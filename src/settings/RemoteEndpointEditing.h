#pragma once
// What the address editors of both roles share: the pop-up of paired peers, the line under the fields,
// and Save, which checks what was typed, stores it for one peer and reads it back.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/RemoteEndpointStore.h"
#include "settings/SettingsPage.h"

namespace velkora {

using PairedPeers = std::vector<std::pair<std::string, std::string>>;  // (peer, name), in the trust store's order

// "Select…" (the empty identifier), then each peer by name; it shows `peerID` when that is one of them,
// else "Select…". `choose` gets the identifier picked.
SettingsRow pairedPeerPicker(std::string title, const PairedPeers& peers, const std::string& peerID,
                             std::function<void(const std::string&)> choose);

// The error in the warning style, else "Saved" while `saved`; none: no line.
std::optional<SettingsRow> remoteEndpointFeedback(const std::optional<std::string>& error, bool saved);

// An editor's fields for the chosen peer and the line under them.
struct RemoteEndpointEditorState {
    std::string peerID;  // empty: none chosen
    std::string host;
    std::optional<std::string> errorMessage;
    bool savedConfirmation = false;

    // Forgets the message and "Saved"; true when one was shown.
    bool clearFeedback();
    // Checks the host and `port` texts, stores version 1 of them trimmed for the peer (every other entry
    // as it was) and reads it back: then the host field shows it trimmed, with "Saved". Otherwise the
    // message, and nothing stored. The hint saved, if any.
    std::optional<RemoteEndpointHint> save(UserDefaults& defaults, const std::string& port, bool receiverRole);
    // Removes the peer's hint and empties the host field; a stored value that cannot be read is left as it
    // is, with the save error. Whether it was removed.
    bool remove(UserDefaults& defaults, bool receiverRole);
};

}  // namespace velkora
