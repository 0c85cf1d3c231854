/*
 * Turns a snapshot of the receiver's state into the rows of one settings page.
 * receiverOverviewPage() picks the sections, mostly by whether a sender is connected, and the
 * section builders read the facts without keeping them. What outlives the build are the row
 * callbacks: they hold references to the host, and one also to the defaults, so both must live as
 * long as the rows. Nothing here updates a row already built; a change shows once the page is
 * built again from new facts.
 */
#include "settings/receiver/ReceiverOverviewPage.h"

#include <algorithm>

#include "foundation/UserDefaults.h"
#include "devices/settings/StreamingSettingsChoices.h"
#include "settings/sender/ClipboardSettingsPage.h"
#include "settings/receiver/ReceiverRows.h"

namespace velkora {

namespace {

constexpr const char* kInstructionsExpandedKey = "overview.connectionInstructionsExpanded";

// With no default case, a compiler can warn when a tint is added but not mapped; a value outside
// the enumerators ends at the dimmed dot below.
SettingsRow::Dot statusDot(ReceiverStatusTitle::Tint tint) {
    switch (tint) {
        case ReceiverStatusTitle::Tint::normal: return SettingsRow::Dot::dimmed;
        case ReceiverStatusTitle::Tint::orange: return SettingsRow::Dot::orange;
        case ReceiverStatusTitle::Tint::red: return SettingsRow::Dot::red;
        case ReceiverStatusTitle::Tint::green: return SettingsRow::Dot::green;
    }
    return SettingsRow::Dot::dimmed;
}

bool sessionEndedByLoss(ReceiverSessionPhase phase) {
    return phase == ReceiverSessionPhase::reconnectFailed || phase == ReceiverSessionPhase::peerDisconnected;
}

SettingsSection statusSection(const ReceiverOverviewFacts& facts, ReceiverOverviewHost& host) {
    SettingsSection section{"Status", {}, ""};
    SettingsRow status = receiverValueRow(facts.statusTitle.text, "");
    status.dot = statusDot(facts.statusTitle.tint);
    section.rows.push_back(std::move(status));
    // The session's own line is left out when it would repeat the title word for word.
    if (facts.sessionStatus != facts.statusTitle.text) section.rows.push_back(receiverCaptionRow(facts.sessionStatus));

    const ActiveConnectionStatus connection = receiverActiveConnection(facts);
    section.rows.push_back(receiverValueRow("Active Connection", activeConnectionText(connection)));
    if (auto explanation = routeKindDescription(connection)) section.rows.push_back(receiverCaptionRow(*explanation));

    if (facts.peerSignalMessage) {
        SettingsRow warning = receiverCaptionRow(*facts.peerSignalMessage);
        warning.warning = true;
        section.rows.push_back(std::move(warning));
    }

    // Any one of the three conditions opens this group, and Open Displays… comes with it whichever
    // it was. After peerDisconnected, with connected and streaming both false, the rows are
    // Reconnect and Open Displays…; while connected and streaming in a phase other than the two
    // losses, they are Show Window, Disconnect and Open Displays….
    if (sessionEndedByLoss(facts.phase) || facts.streaming || facts.connected) {
        if (facts.streaming) {
            SettingsRow show = receiverButtonRow("Show Window", [&host] { host.showVideoWindow(); });
            show.toolTip = "Bring the video window back if you closed it — the stream keeps running either way.";
            section.rows.push_back(std::move(show));
        }
        if (sessionEndedByLoss(facts.phase)) {
            SettingsRow reconnect = receiverButtonRow("Reconnect", [&host] { host.reconnect(); });
            reconnect.toolTip = "Re-arm this computer's listener and wait for the other computer to reconnect.";
            section.rows.push_back(std::move(reconnect));
        }
        if (facts.connected) {
            SettingsRow disconnect = receiverButtonRow("Disconnect", [&host] { host.disconnect(); });
            disconnect.toolTip = "End this session. Pairing is kept — connect again from the other computer.";
            section.rows.push_back(std::move(disconnect));
        }
        section.rows.push_back(receiverButtonRow("Open Displays…", [&host] { host.openDisplays(); }));
    }

    section.rows.push_back(receiverToggleRow("Auto-Reconnect", facts.autoReconnectEnabled,
                                             [&host](bool on) { host.setAutoReconnectEnabled(on); }));
    section.rows.push_back(receiverCaptionRow("Automatically reconnect after connection interruptions."));
    return section;
}

SettingsSection howToConnectSection(UserDefaults& defaults, ReceiverOverviewHost& host, bool devicesPage) {
    const bool expanded = defaults.boolean(kInstructionsExpandedKey, false);
    SettingsSection section{"", {}, ""};
    // A disclosure: the switch opens and closes the steps below it, and stays as it was left.
    section.rows.push_back(receiverToggleRow("How to Connect", expanded,
                                             [&defaults, &host](bool on) {
                                                 // Stored before the host is told: a redraw reads
                                                 // this key again, and one that ran before the write
                                                 // would show the old state.
                                                 defaults.setBool(kInstructionsExpandedKey, on);
                                                 host.pageSettingChanged();
                                             }));
    if (expanded) {
        section.rows.push_back(receiverCaptionRow("Install and open Velkora on the computer whose screen you want to extend."));
        section.rows.push_back(receiverCaptionRow(
            "With both computers on the same network, this computer appears in its Devices list — click Connect there."));
        section.rows.push_back(receiverCaptionRow("The stream opens here in full screen. F11, Esc or Exit Full Screen at the "
                                                  "top of the screen switches to a window, and Velkora remembers your choice."));
        if (devicesPage) section.rows.push_back(receiverButtonRow("Open Devices…", [&host] { host.openDevices(); }));
    }
    return section;
}

SettingsSection currentStreamSection(const ReceiverOverviewFacts& facts) {
    SettingsSection section{"Current Stream", {}, ""};
    if (facts.sendingName) section.rows.push_back(receiverValueRow("Sending Computer", *facts.sendingName));
    const auto& size = facts.sender.videoSize;
    // One non-zero side is enough to show the size. At 0 × 0 both rows stay out, so a frame rate
    // never stands without a resolution.
    if (size.width != 0 || size.height != 0) {
        section.rows.push_back(receiverValueRow("Resolution", receiverPixelSizeText(size.width, size.height)));
        // The cast drops the fraction, so 59.94 reads as 59 fps, and a rate not yet known reads as
        // 0 fps.
        section.rows.push_back(receiverValueRow("Frame Rate", std::to_string(int64_t(facts.fps.value_or(0))) + " fps"));
    }
    section.rows.push_back(receiverValueRow("Video", facts.sender.videoEnabled ? "On" : "Off"));
    // In Window mode the sender streams the windows this computer chose, whatever display mode was last
    // confirmed before it.
    if (facts.sender.windowModeActive)
        section.rows.push_back(receiverValueRow("Display Mode", "Windows"));
    else if (facts.confirmedDisplayMode)
        section.rows.push_back(receiverValueRow("Display Mode", std::string(localizedTitle(*facts.confirmedDisplayMode))));
    section.rows.push_back(receiverValueRow("Streaming Profile", receiverProfileTitle(facts.sender.streamingProfile)));
    // Only the exact text "hevc" reads as HEVC; every other value, an absent one included, reads
    // as H.264.
    section.rows.push_back(receiverValueRow("Codec", facts.sender.activeStreamCodec == std::optional<std::string>("hevc") ? "HEVC" : "H.264"));
    section.rows.push_back(receiverValueRow("Audio", facts.audioPlaying ? "Playing" : "Off"));
    return section;
}

// Both off and idle read as Off, but only off names the other computer. The unavailable text is
// not seen on this page, since receiverOverviewPage() leaves the whole section out in that state.
std::string clipboardStateText(ClipboardModel::SenderState state) {
    using S = ClipboardModel::SenderState;
    switch (state) {
        case S::unavailable: return "Unavailable";
        case S::off: return "Off on the other computer";
        case S::idle: return "Off";
        case S::asking: return "Waiting for the other computer's owner";
        case S::denied: return "Not allowed by the other computer";
        case S::ready: return "On";
        case S::paused: return "Paused by the other computer";
        case S::revoked: return "Stopped by the other computer";
    }
    return "Off";
}

// A word not known here is shown just as it was reported, not replaced by a guess.
std::string clipboardReadText(const std::string& read) {
    if (read == "allowed") return "Allowed";
    if (read == "ask") return "Asks First";
    if (read == "denied") return "Denied";
    if (read == "default") return "Default";
    return read;
}

// While the sender offers clipboard sync: where it stands, for how long it was allowed, the sender's own
// clipboard access, a copy being received and the files waiting there.
SettingsSection clipboardSection(const ReceiverClipboardFacts& clipboard) {
    SettingsSection section{"Clipboard", {}, ""};
    section.rows.push_back(receiverValueRow("Clipboard Sync", clipboardStateText(clipboard.state)));
    if (clipboard.state == ClipboardModel::SenderState::ready)
        section.rows.push_back(receiverValueRow("Allowed", clipboard.always ? "Always" : "For This Connection"));
    section.rows.push_back(receiverValueRow("Clipboard Access on the Other Computer", clipboardReadText(clipboard.senderRead)));
    // A total of zero gives no bar, which also keeps the division below from dividing by zero.
    if (const auto& progress = clipboard.progress; progress && progress->total > 0) {
        SettingsRow bar{.kind = SettingsRow::Kind::progress,
                        .title = "Receiving a copy: " + fileSizeText(progress->done) + " of " + fileSizeText(progress->total)};
        bar.range = {0, 1000, 1};
        // The bar counts in thousandths. Multiplying before dividing keeps the fraction in integer
        // arithmetic: 1500 of 4000 gives 375, where dividing first would give 0. The clamp holds
        // the number within the bar's range if done runs past total.
        bar.number = int(std::clamp<int64_t>(progress->done * 1000 / progress->total, 0, 1000));
        section.rows.push_back(std::move(bar));
    }
    if (!clipboard.senderFiles.empty()) {
        std::string names;
        // The separator is chosen before the name is appended, so the first name gets none:
        // "a.txt" and "b.txt" become "a.txt, b.txt".
        for (const auto& name : clipboard.senderFiles) names += (names.empty() ? "" : ", ") + name;
        section.rows.push_back(receiverValueRow("Files on the Other Computer", names));
    }
    return section;
}

}  // namespace

ReceiverClipboardFacts receiverClipboardFacts(const ClipboardModel& clipboard) {
    // The initializer is positional, so it must follow the field order of ReceiverClipboardFacts.
    // The file names start empty and are filled below.
    ReceiverClipboardFacts facts{clipboard.senderState(), clipboard.always(), clipboard.senderRead(), clipboard.progress(), {}};
    // Only entries whose path has a single part are listed, that is, the top level of the copy. A
    // folder with the path {"Photos"} is named, while {"Photos", "a.jpg"} inside it is not. The
    // size test also means front() is never called on an empty path.
    if (const auto& event = clipboard.senderFiles())
        for (const ClipFile& file : event->files)
            if (file.path.size() == 1) facts.senderFiles.push_back(file.path.front());
    return facts;
}

// Being connected outranks the phase: a connected session gives route, or unknown while its path
// is not known, even if the phase still says reconnecting. When neither connected nor in a
// connecting phase, the status keeps its default values.
ActiveConnectionStatus receiverActiveConnection(const ReceiverOverviewFacts& facts) {
    ActiveConnectionStatus status;
    if (facts.connected) {
        status.kind = facts.connectionPath ? ActiveConnectionStatus::Kind::route : ActiveConnectionStatus::Kind::unknown;
        if (facts.connectionPath) status.path = *facts.connectionPath;
    } else if (facts.phase == ReceiverSessionPhase::connecting || facts.phase == ReceiverSessionPhase::reconnecting) {
        status.kind = ActiveConnectionStatus::Kind::connecting;
    }
    return status;
}

SettingsPage receiverOverviewPage(const ReceiverOverviewFacts& facts, UserDefaults& defaults, ReceiverOverviewHost& host,
                                  std::optional<std::vector<SettingsRow>> computers) {
    SettingsPage page{"Overview", {}};
    page.sections.push_back(SettingsSection{
        "",
        {receiverValueRow("Velkora Receiver", ""), receiverCaptionRow("This computer as an extra display for another computer"),
         receiverCaptionRow("Appears as \u201C" + facts.serviceName + "\u201D")},
        ""});
    page.sections.push_back(statusSection(facts, host));
    if (!facts.connected && computers && !computers->empty()) {
        // The rows are moved, not copied, so they must not be read again after this. The optional
        // itself stays engaged, and has_value() below still tells whether the window has a Devices
        // page.
        SettingsSection listed{"Computers", std::move(*computers), ""};
        listed.rows.push_back(receiverButtonRow("Open Devices…", [&host] { host.openDevices(); }));
        page.sections.push_back(std::move(listed));
    }
    // An empty list of computers skips the section above but still passes true here, so the opened
    // steps offer Open Devices…; with no list at all, neither place offers it.
    if (!facts.connected) page.sections.push_back(howToConnectSection(defaults, host, computers.has_value()));
    if (facts.connected) page.sections.push_back(currentStreamSection(facts));
    // This does not look at connected: the clipboard client's state alone decides, and a receiver
    // without such a client gets no section.
    if (facts.clipboard && facts.clipboard->state != ClipboardModel::SenderState::unavailable)
        page.sections.push_back(clipboardSection(*facts.clipboard));
    page.sections.push_back(SettingsSection{
        "Control",
        {receiverCaptionRow("Use Request Control in the video window's title bar to control the other computer with this "
                            "computer's keyboard and pointer.")},
        ""});
    return page;
}

}  // namespace velkora
