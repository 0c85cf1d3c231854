/*
 * Draws the Remote Access page and carries out its edits, Tailscale checks and connections. page()
 * rebuilds all sections from the controller, the saved endpoints and the state kept here: the
 * chosen peer, the typed host and port, and two Tailscale checks. Each action changes that state
 * first and then calls changed(), which asks the owner for a new page. appear() must run at each
 * showing to clear what the last one left. Row closures hold this object's address, so it must
 * outlive the pages it returns.
 */
#include "settings/sender/RemoteAccessPage.h"

#include <algorithm>

#include "devices/connect/ConnectionTarget.h"
#include "devices/controller/SenderController.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/TailscaleStatusReader.h"
#include "routes/RelayHub.h"
#include "settings/AutomaticRemoteAccessToggle.h"

namespace velkora {

namespace {

// Kept as text because the port field edits a string; a number is turned into text only when it
// comes from a saved endpoint.
constexpr const char* kDeviceDefaultPort = "9001";

SettingsRow editorCaption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

}  // namespace

RemoteAccessPage::RemoteAccessPage(Parts parts) : parts_(std::move(parts)) {}

RemoteAccessPage::~RemoteAccessPage() = default;

void RemoteAccessPage::changed() const {
    if (parts_.changed) parts_.changed();
}

void RemoteAccessPage::appear() {
    // Makes any Tailscale outcome still on its way stale. The checks below are reset as well, so a
    // new one can start at once, and without the count the old outcome would land in it.
    ++appearance_;
    editor_ = {};
    port_ = kDeviceDefaultPort;
    thisComputer_ = {};
    suggestions_ = {};
}

SettingsPage RemoteAccessPage::page(const std::function<void(const std::string&)>& copy) {
    SettingsPage page{"Remote Access", {}};
    page.sections.push_back(statusSection());
    // The model is made at the first build and kept, so its observer is set once and goes on
    // asking for redraws between builds.
    if (!relay_) {
        relay_ = parts_.relayHub ? std::make_unique<RelayHubModel>(*parts_.relayHub) : makeSenderRelayHubModel();
        relay_->setObserver([this] { changed(); });
    }
    // The relay's rows stand second while the program carries a relay's settings.
    if (relay_->hub().configuration())
        page.sections.push_back(SettingsSection{"Velkora Relay", relaySettingsRows(*relay_, relayID_, copy, parts_.changed), ""});
    // Without a source of paired peers the list is empty, and the editor shows only its hint to
    // pair a device.
    page.sections.push_back(editorSection(parts_.pinnedPeers ? parts_.pinnedPeers() : PairedPeers{}));
    SettingsSection automatic =
        automaticRemoteAccessToggle(parts_.defaults, false, AutomaticRemoteAccessPeers::devices, parts_.changed);
    automatic.header = "Automatic";
    page.sections.push_back(std::move(automatic));
    page.sections.push_back(SettingsSection{"Tailscale",
                                            tailscaleThisComputerRows(
                                                thisComputer_, [this] { runTailscale(&RemoteAccessPage::thisComputer_); }, copy),
                                            ""});
    return page;
}

// Lists only the displays reached over the remote or relay route; those on other routes are
// skipped, and if none is left a caption says so.
SettingsSection RemoteAccessPage::statusSection() {
    SettingsSection section{"Status", {}, ""};
    for (const auto& entry : parts_.controller.activeDisplays()) {
        if (entry.route != ConnectionRoute::remote && entry.route != ConnectionRoute::relay) continue;
        section.rows.push_back(SettingsRow{
            .kind = SettingsRow::Kind::value,
            .title = entry.name,
            .value = entry.route == ConnectionRoute::relay ? "Connected \u00b7 Velkora Relay" : "Connected \u00b7 Remote"});
    }
    if (section.rows.empty()) section.rows.push_back(editorCaption("No device is currently connected over Remote."));
    return section;
}

bool RemoteAccessPage::hasSavedHint() const {
    return !editor_.peerID.empty() && RemoteEndpointStore::lookup(parts_.defaults, editor_.peerID, false).has_value();
}

// A host found without the user's help, for the chosen peer only. A saved endpoint wins, so with
// one in place this gives none and the "Found automatically" line is not drawn.
std::optional<std::string> RemoteAccessPage::automaticHost() const {
    if (editor_.peerID.empty() || hasSavedHint()) return std::nullopt;
    const auto key = parts_.pinnedKeyOf ? parts_.pinnedKeyOf(editor_.peerID) : std::nullopt;
    // The clock can be supplied from outside; the system clock is the fallback.
    const auto now = parts_.now ? parts_.now() : std::chrono::system_clock::now();
    auto resolved = resolveRemoteEndpoint(parts_.defaults, editor_.peerID, key, now);
    // A result that isn't automatic is dropped, so callers may present whatever comes back as
    // found automatically.
    if (!resolved || !resolved->isAutomatic) return std::nullopt;
    return resolved->host;
}

std::optional<std::string> RemoteAccessPage::statusText() const {
    if (editor_.peerID.empty()) return std::nullopt;
    // A session comes before any address. If its ID is among the active displays it counts as
    // connected; otherwise it is either failed or still connecting.
    if (auto session = parts_.controller.session(sessionKey(RemoteTarget{editor_.peerID}))) {
        const auto displays = parts_.controller.activeDisplays();
        if (std::any_of(displays.begin(), displays.end(), [&](const auto& entry) { return entry.id == session->id; }))
            return "Connected via Remote";
        return session->failed ? "Connection Lost" : "Connecting\u2026";
    }
    // Without a session, silence means that there is an address to try. The text below appears
    // only when there is neither a saved nor an automatic one.
    if (hasSavedHint() || automaticHost()) return std::nullopt;
    return "Endpoint unavailable";
}

SettingsSection RemoteAccessPage::editorSection(const PairedPeers& peers) {
    SettingsSection section{"Remote Access", {}, ""};
    section.rows.push_back(
        editorCaption("Connect to a paired device through a reachable private-network address, such as its Tailscale "
                      "address or MagicDNS name. This address is only used to reach the device \u2014 it does not "
                      "grant trust; every connection still requires the existing secure pairing."));
    if (peers.empty()) {
        section.rows.push_back(
            editorCaption("Pair a device first \u2014 Remote access uses the same secure pairing as local connections."));
        return section;
    }
    section.rows.push_back(
        pairedPeerPicker("Paired device", peers, editor_.peerID, [this](const std::string& peer) { choose(peer); }));
    // Until a device is picked, the section ends with the pop-up.
    if (editor_.peerID.empty()) return section;
    // Stays empty if the chosen peer is no longer among the paired ones.
    std::string deviceName;
    for (const auto& [peer, name] : peers)
        if (peer == editor_.peerID) deviceName = name;

    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::text,
                                       .title = "Host (Tailscale IP or MagicDNS name)",
                                       .value = editor_.host,
                                       .edited = [this](const std::string& text) {
                                           // The text is stored at each edit, but a redraw is
                                           // asked for only if there was feedback to clear.
                                           editor_.host = text;
                                           clearFeedback();
                                       }});
    section.rows.push_back(
        SettingsRow{.kind = SettingsRow::Kind::text, .title = "Port", .value = port_, .edited = [this](const std::string& text) {
                        port_ = text;
                        clearFeedback();
                    }});
    if (auto feedback = remoteEndpointFeedback(editor_.errorMessage, editor_.savedConfirmation))
        section.rows.push_back(std::move(*feedback));
    if (auto status = statusText()) section.rows.push_back(editorCaption(*status));
    const auto automatic = automaticHost();
    if (automatic)
        section.rows.push_back(
            editorCaption("Found automatically: " + *automatic + ". An address you save here is used instead."));
    auto suggestions = tailscaleSuggestionRows(
        suggestions_, deviceName, [this] { runTailscale(&RemoteAccessPage::suggestions_); },
        [this](const std::string& address) { useSuggestion(address); });
    std::move(suggestions.begin(), suggestions.end(), std::back_inserter(section.rows));
    // Read at build time: Remove needs a saved endpoint, while Connect also accepts an automatic
    // host. With only an automatic one, Remove is disabled and Connect enabled.
    const bool saved = hasSavedHint();
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::button, .title = "Save", .press = [this] { save(); }});
    section.rows.push_back(SettingsRow{
        .kind = SettingsRow::Kind::button, .title = "Remove Remote Endpoint", .enabled = saved, .press = [this] { remove(); }});
    section.rows.push_back(SettingsRow{
        .kind = SettingsRow::Kind::button, .title = "Connect", .enabled = saved || automatic.has_value(), .press = [this] {
            connect();
        }});
    return section;
}

void RemoteAccessPage::choose(const std::string& peerID) {
    // Picking the same device again must not go further, as the lines below would replace a host
    // or port typed but not yet saved.
    if (peerID == editor_.peerID) return;
    editor_.peerID = peerID;
    editor_.clearFeedback();
    // "Select…" takes the suggestions away with their outcome.
    if (peerID.empty()) suggestions_.outcome.reset();
    // The fields are refilled from the new device's saved endpoint, so nothing typed for the
    // previous device carries over. With none saved, the host is empty and the port is the
    // default.
    const auto hint = peerID.empty() ? std::nullopt : RemoteEndpointStore::lookup(parts_.defaults, peerID, false);
    editor_.host = hint ? hint->host : "";
    // A saved 9003 is this computer's own connect-request port: the device is reached on 9001.
    port_ = hint && hint->port != 9003 ? std::to_string(hint->port) : kDeviceDefaultPort;
    changed();
}

void RemoteAccessPage::clearFeedback() {
    if (editor_.clearFeedback()) changed();
}

void RemoteAccessPage::save() {
    // On success the port field takes the number that was stored. Otherwise the typed text stays
    // so that it can be corrected, and the redraw below shows the editor's message either way.
    if (auto hint = editor_.save(parts_.defaults, port_, false)) port_ = std::to_string(hint->port);
    changed();
}

void RemoteAccessPage::remove() {
    // The port goes back to the default only if the removal succeeded.
    if (editor_.remove(parts_.defaults, false)) port_ = kDeviceDefaultPort;
    changed();
}

// Passes only the peer's ID. The host and port fields take no part in this call, so unsaved text
// in them is not used.
void RemoteAccessPage::connect() { parts_.controller.connectExplicitly(RemoteTarget{editor_.peerID}); }

// Fills in the fields without saving; the address is stored only when Save is pressed. The port
// returns to the default, since a suggestion carries just an address.
void RemoteAccessPage::useSuggestion(const std::string& address) {
    editor_.host = address;
    port_ = kDeviceDefaultPort;
    editor_.clearFeedback();
    changed();
}

// Serves both checks: the member pointer says whether thisComputer_ or suggestions_ holds the
// progress and the outcome, so the two can run side by side.
void RemoteAccessPage::runTailscale(TailscaleCheck RemoteAccessPage::*view) {
    TailscaleCheck& state = this->*view;
    // A second press during a check is ignored, so each view has at most one check under way in a
    // showing.
    if (state.checking) return;
    state.checking = true;
    changed();
    auto landed = [this, view, alive = std::weak_ptr<int>(lifetime_), appearance = appearance_](TailscaleCLI::Outcome outcome) {
        // Expiry must be tested first: appearance_ is read through this object, which may be gone.
        // An outcome from an earlier showing is dropped without touching the current state.
        if (alive.expired() || appearance != appearance_) return;
        (this->*view).outcome = std::move(outcome);
        (this->*view).checking = false;
        changed();
    };
    // Without a reader an empty outcome lands at once, so the view doesn't stay in its checking
    // state.
    if (parts_.tailscale)
        parts_.tailscale->read(std::move(landed));
    else
        landed(TailscaleCLI::Outcome{});
}

}  // namespace velkora
