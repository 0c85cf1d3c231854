/*
 * Keeps an address editor's fields, stored hint and feedback line in step. The picker turns a list
 * position into a peer identifier, and save and remove act on the peer held in the state. Both
 * drop the earlier "Saved" first and leave an error message when the store does not take the
 * change.
 */
#include "settings/RemoteEndpointEditing.h"

namespace velkora {

SettingsRow pairedPeerPicker(std::string title, const PairedPeers& peers, const std::string& peerID,
                             std::function<void(const std::string&)> choose) {
    SettingsRow picker{.kind = SettingsRow::Kind::choice, .title = std::move(title)};
    picker.choices.push_back({"Select\u2026"});
    picker.chosen = 0;
    for (size_t i = 0; i < peers.size(); ++i) {
        picker.choices.push_back({peers[i].second});
        // Position 0 is the "Select…" entry, so peer i sits at i + 1: the third peer is choice 3.
        if (peers[i].first == peerID) picker.chosen = i + 1;
    }
    // The row keeps its own copy of the peers, so an index picked later still matches the list it
    // was drawn from. An index beyond the list does nothing.
    picker.chose = [peers, choose = std::move(choose)](size_t index) {
        if (index == 0)
            choose("");
        else if (index <= peers.size())
            choose(peers[index - 1].first);
    };
    return picker;
}

std::optional<SettingsRow> remoteEndpointFeedback(const std::optional<std::string>& error, bool saved) {
    if (error) return SettingsRow{.kind = SettingsRow::Kind::caption, .title = *error, .warning = true};
    if (saved) return SettingsRow{.kind = SettingsRow::Kind::caption, .title = "Saved"};
    return std::nullopt;
}

bool RemoteEndpointEditorState::clearFeedback() {
    const bool shown = errorMessage || savedConfirmation;
    errorMessage.reset();
    savedConfirmation = false;
    return shown;
}

std::optional<RemoteEndpointHint> RemoteEndpointEditorState::save(UserDefaults& defaults, const std::string& port,
                                                                  bool receiverRole) {
    savedConfirmation = false;
    auto validated = validateRemoteEndpoint(host, port);
    if (auto* error = std::get_if<RemoteEndpointValidationError>(&validated)) {
        // The host field keeps what was typed, so it can be corrected.
        errorMessage = std::string(remoteEndpointValidationMessage(*error));
        return std::nullopt;
    }
    const auto& endpoint = std::get<ValidatedRemoteEndpoint>(validated);
    const RemoteEndpointHint hint{1, endpoint.host, endpoint.port};
    RemoteEndpointStore::storeHint(defaults, peerID, hint, receiverRole);
    // What is read back decides: a value the store could not rewrite left the older entry as it was.
    if (RemoteEndpointStore::lookup(defaults, peerID, receiverRole) != hint) {
        errorMessage = std::string(kRemoteEndpointSaveFailedMessage);
        return std::nullopt;
    }
    // Shows the validated form of the host, which may differ from the typed text.
    host = hint.host;
    errorMessage.reset();
    savedConfirmation = true;
    return hint;
}

bool RemoteEndpointEditorState::remove(UserDefaults& defaults, bool receiverRole) {
    savedConfirmation = false;
    // On failure the host field stays filled, as the entry was not removed.
    if (!RemoteEndpointStore::storeHint(defaults, peerID, std::nullopt, receiverRole)) {
        errorMessage = std::string(kRemoteEndpointSaveFailedMessage);
        return false;
    }
    // Success shows no "Saved": the emptied field is the only sign.
    host.clear();
    errorMessage.reset();
    return true;
}

}  // namespace velkora
