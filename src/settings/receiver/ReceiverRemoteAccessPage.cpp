/*
 * Builds the rows for editing the saved address of one paired computer at a time, and keeps the
 * unsaved edit between builds. sections() draws from editor_, the row callbacks change editor_ or
 * what is stored in the defaults, and changed() asks the owner to draw the page again so that the
 * result shows. Those callbacks hold a pointer to this page, so it must stay alive and in place as
 * long as its rows do.
 */
#include "settings/receiver/ReceiverRemoteAccessPage.h"

#include "discovery/RemoteEndpointStore.h"
#include "settings/AutomaticRemoteAccessToggle.h"

namespace velkora {

namespace {

SettingsRow receiverEditorCaption(std::string text) {
    return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)};
}

}  // namespace

void ReceiverRemoteAccessPage::changed() const {
    // The callback may be left empty, and calling an empty std::function would throw.
    if (parts_.changed) parts_.changed();
}

void ReceiverRemoteAccessPage::appear() { editor_ = {}; }

std::vector<SettingsSection> ReceiverRemoteAccessPage::sections(bool separateRole) {
    std::vector<SettingsSection> sections;
    sections.push_back(editorSection(separateRole));
    sections.push_back(SettingsSection{
        "",
        {receiverEditorCaption("Use Connect on the Devices page to reach a computer through its saved address. The other "
                               "computer must have Remote Access turned on. Wake & Connect can only wake a computer on "
                               "this local network.")},
        ""});
    SettingsSection automatic =
        automaticRemoteAccessToggle(parts_.defaults, separateRole, AutomaticRemoteAccessPeers::computers, parts_.changed);
    automatic.header = "Automatic";
    sections.push_back(std::move(automatic));
    return sections;
}

bool ReceiverRemoteAccessPage::hasSavedHint(bool separateRole) const {
    return !editor_.peerID.empty() && RemoteEndpointStore::lookup(parts_.defaults, editor_.peerID, separateRole).has_value();
}

// The section grows in stages: with no paired computer it holds only captions, with none chosen it
// ends at the picker, and the host field and buttons come only after a choice.
SettingsSection ReceiverRemoteAccessPage::editorSection(bool separateRole) {
    SettingsSection section{"Remote Access", {}, ""};
    section.rows.push_back(
        receiverEditorCaption("Use a reachable private-network address for a paired computer, such as its Tailscale address or "
                              "MagicDNS name, to connect when it isn't on the same network. The address is only used to reach "
                              "that computer \u2014 it does not grant trust, and every connection still requires the existing "
                              "secure pairing."));
    const auto peers = parts_.pinnedPeers ? parts_.pinnedPeers() : PairedPeers{};
    if (peers.empty()) {
        section.rows.push_back(receiverEditorCaption(
            "Pair with a computer first \u2014 Remote Access uses the same secure pairing as local connections."));
        return section;
    }
    section.rows.push_back(pairedPeerPicker("Paired Computer", peers, editor_.peerID,
                                            [this, separateRole](const std::string& peer) { choose(peer, separateRole); }));
    if (editor_.peerID.empty()) return section;

    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::text,
                                       .title = "Host",
                                       .value = editor_.host,
                                       .placeholder = "Tailscale IP or MagicDNS name",
                                       .edited = [this](const std::string& text) {
                                           editor_.host = text;
                                           // Typing asks for a redraw only when clearFeedback()
                                           // returns true, so an ordinary keystroke does not
                                           // rebuild the page.
                                           if (editor_.clearFeedback()) changed();
                                       }});
    if (auto feedback = remoteEndpointFeedback(editor_.errorMessage, editor_.savedConfirmation))
        section.rows.push_back(std::move(*feedback));
    section.rows.push_back(
        SettingsRow{.kind = SettingsRow::Kind::button, .title = "Save", .press = [this, separateRole] { save(separateRole); }});
    // Whether the button is enabled is worked out when the row is built, so save() and remove()
    // end in changed() to let it follow what is stored.
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::button,
                                       .title = "Remove Remote Details",
                                       .enabled = hasSavedHint(separateRole),
                                       .destructive = true,
                                       .press = [this, separateRole] { remove(separateRole); }});
    return section;
}

void ReceiverRemoteAccessPage::choose(const std::string& peerID, bool separateRole) {
    // Choosing the same computer again changes nothing, so a host typed but not yet saved is kept.
    // Another choice replaces it with that computer's stored host, or with an empty field if none
    // is stored.
    if (peerID == editor_.peerID) return;
    editor_.peerID = peerID;
    editor_.clearFeedback();
    // An empty ID stands for no computer chosen and is not looked up.
    const auto hint = peerID.empty() ? std::nullopt : RemoteEndpointStore::lookup(parts_.defaults, peerID, separateRole);
    editor_.host = hint ? hint->host : "";
    changed();
}

void ReceiverRemoteAccessPage::save(bool separateRole) {
    // The editor takes the port as text, so the fixed number is passed as "9003" and no row offers
    // it for editing.
    editor_.save(parts_.defaults, std::to_string(kConnectRequestPort), separateRole);
    changed();
}

void ReceiverRemoteAccessPage::remove(bool separateRole) {
    editor_.remove(parts_.defaults, separateRole);
    changed();
}

}  // namespace velkora
