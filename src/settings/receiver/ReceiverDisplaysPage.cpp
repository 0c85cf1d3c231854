/*
 * Builds the Displays page from a facts value and sends what the user picks to the host as
 * requests, leaving the facts untouched. Display mode and Extend shape go through a confirm cycle:
 * the confirmed value shows until a pending one replaces it, and the control stays locked while
 * that is pending. Connection state and the sender's protocol version help decide which controls
 * are enabled and which sections appear. The Video Window section alone also writes a stored
 * setting. Rows hold references to the host and the defaults, so both must outlive the page.
 */
#include "settings/receiver/ReceiverDisplaysPage.h"

#include <algorithm>
#include <array>

#include "foundation/UserDefaults.h"
#include "receiver/control/FpsLimitSentence.h"
#include "settings/receiver/ReceiverRows.h"

namespace velkora {

namespace {

constexpr const char* kFullScreenKey = "receiverFullscreen";
// The order sets the pop-up's order, and displayModeSection relies on Extend being at index 1 when
// it turns that choice off without video.
constexpr std::array<ReceiverDisplayMode, 2> kReceiverModes{ReceiverDisplayMode::mirror, ReceiverDisplayMode::extend};
constexpr std::array<ExtendDisplayShape, 9> kReceiverShapes{
    ExtendDisplayShape::automatic, ExtendDisplayShape::r16x10, ExtendDisplayShape::r16x9,
    ExtendDisplayShape::r3x2,      ExtendDisplayShape::r4x3,   ExtendDisplayShape::r5x4,
    ExtendDisplayShape::r21x9,     ExtendDisplayShape::r32x9,  ExtendDisplayShape::r1x1};
constexpr std::array<ExtendDesktopSize, 3> kReceiverDesktopSizes{ExtendDesktopSize::standard, ExtendDesktopSize::larger,
                                                                 ExtendDesktopSize::largest};

// A pop-up over `values` showing `shown`, titled by `titleOf`; a pick hands on the picked value.
template <class Values, class Value, class TitleOf>
SettingsRow valuePicker(std::string title, const Values& values, Value shown, TitleOf titleOf, bool enabled,
                        std::function<void(Value)> pick) {
    SettingsRow row;
    row.kind = SettingsRow::Kind::choice;
    row.title = std::move(title);
    for (Value value : values) row.choices.push_back({std::string(titleOf(value))});
    // A `shown` missing from `values` makes find return the end, so `chosen` becomes the number of
    // choices; for the three desktop sizes that is 3, one past the last index.
    row.chosen = size_t(std::find(values.begin(), values.end(), shown) - values.begin());
    row.enabled = enabled;
    // Holds `values` by reference, so the array must outlive the row. The callers pass constants
    // at namespace level; a local array would leave a dangling reference.
    row.chose = [&values, pick = std::move(pick)](size_t picked) {
        if (picked < values.size()) pick(values[picked]);
    };
    return row;
}

SettingsSection videoSection(const ReceiverDisplaysFacts& facts, ReceiverDisplaysHost& host) {
    SettingsRow video = receiverToggleRow("Video", facts.sender.videoEnabled, [&host](bool on) { host.sendVideoRequest(on); });
    // Asking for video on or off needs protocol 9: with a sender at 8 the toggle still shows the
    // video state but is disabled.
    video.enabled = facts.connected && facts.senderProtocolVersion >= 9;
    return SettingsSection{
        "Video",
        {std::move(video),
         receiverCaptionRow("Turning video off asks the other computer to stop streaming its screen while staying connected.")},
        ""};
}

SettingsSection displayModeSection(const ReceiverDisplaysFacts& facts, ReceiverDisplaysHost& host) {
    SettingsSection section{"Display Mode", {},
                            "Extend adds this computer as a separate display; Mirror shows a copy of the other "
                            "computer's screen. The other computer confirms every change."};
    // Until a mode has been confirmed only a waiting text is shown, and the early return also
    // guarantees that the dereference below has a value.
    if (!facts.confirmedDisplayMode) {
        section.rows.push_back(receiverValueRow("Display Mode", receiverWaitingText(facts.connected)));
        return section;
    }
    // With Mirror confirmed and Extend pending, the picker shows Extend and is disabled, and a
    // caption names the mode being switched to.
    const ReceiverDisplayMode shown = facts.pendingDisplayMode.value_or(*facts.confirmedDisplayMode);
    // The template arguments are spelled out because the value type can't be deduced from a lambda
    // passed as a std::function.
    SettingsRow mode = valuePicker<decltype(kReceiverModes), ReceiverDisplayMode>(
        "Display Mode", kReceiverModes, shown, [](ReceiverDisplayMode m) { return localizedTitle(m); },
        facts.connected && facts.senderProtocolVersion >= 7 && !facts.pendingDisplayMode,
        [&host](ReceiverDisplayMode picked) { host.requestDisplayMode(picked); });
    // Extend needs video.
    mode.choices[1].enabled = facts.sender.videoEnabled;
    section.rows.push_back(std::move(mode));
    if (facts.pendingDisplayMode)
        section.rows.push_back(receiverCaptionRow("Switching to " + std::string(localizedTitle(*facts.pendingDisplayMode)) + "…"));
    if (facts.sender.mirrorRejectedWhileExtending) {
        section.rows.push_back(
            receiverCaptionRow("Mirror needs an active physical display on the other computer. It stays on Extend."));
        section.rows.push_back(receiverButtonRow("Dismiss", [&host] { host.dismissModeRefusal(); }));
    }
    if (facts.sender.extendRefusedForNoDisplay) {
        section.rows.push_back(receiverCaptionRow(
            "The other computer could not add a display for this one, so it shows its own screen (Mirror) instead."));
        section.rows.push_back(receiverButtonRow("Dismiss", [&host] { host.dismissModeRefusal(); }));
    }
    return section;
}

SettingsSection mirrorSection(const ReceiverDisplaysFacts& facts, ReceiverDisplaysHost& host) {
    SettingsSection section{"Mirror", {},
                            "Which of the other computer's screens is mirrored here. Auto follows that computer's own choice."};
    const auto& state = facts.mirrorDisplays;
    SettingsRow choice;
    choice.kind = SettingsRow::Kind::choice;
    choice.title = "Mirror Display";
    choice.choices = {{"Auto"}, {"Manual"}};
    choice.chosen = state && state->selectedUUID ? 1 : 0;
    choice.enabled = facts.connected && state.has_value();
    // `state` is captured as a copy, so the callback works on the displays known when the row was
    // built and doesn't depend on `facts` staying alive.
    choice.chose = [&host, state](size_t picked) {
        if (picked == 0) return host.requestMirrorDisplay(std::nullopt);
        // Manual keeps the sender's own pick, else takes its first display; with no display, nothing is asked.
        if (!state) return;
        // With no selection and displays A and B reported, picking Manual skips this line and asks
        // for A.
        if (state->selectedUUID) return host.requestMirrorDisplay(state->selectedUUID);
        if (!state->displays.empty()) host.requestMirrorDisplay(state->displays.front().uuid);
    };
    section.rows.push_back(std::move(choice));
    if (!state) {
        section.rows.push_back(receiverCaptionRow(receiverWaitingText(facts.connected)));
        return section;
    }
    if (!state->selectedUUID) return section;
    if (state->displays.empty()) {
        section.rows.push_back(receiverCaptionRow("No displays reported."));
        return section;
    }
    // Tracks whether the selection is among the reported displays. If C is selected and only A and
    // B are reported, both rows appear without a tick and the warning follows.
    bool selectedListed = false;
    for (const auto& display : state->displays) {
        const bool selected = display.uuid == *state->selectedUUID;
        selectedListed = selectedListed || selected;
        SettingsRow row = receiverValueRow(display.isMain ? display.name + " (Main)" : display.name, selected ? "\u2713" : "");
        // Puts the selection into words for assistive technology, since on screen it is only a
        // tick in the value.
        row.accessibleName = row.title + (selected ? ", selected" : "");
        row.enabled = facts.connected;
        row.press = [&host, uuid = display.uuid] { host.requestMirrorDisplay(uuid); };
        section.rows.push_back(std::move(row));
    }
    if (!selectedListed) {
        SettingsRow warning = receiverCaptionRow("Selected display unavailable");
        warning.warning = true;
        section.rows.push_back(std::move(warning));
    }
    return section;
}

SettingsSection extendShapeSection(const ReceiverDisplaysFacts& facts, ReceiverDisplaysHost& host) {
    SettingsSection section{"Extend Shape", {}, "The shape of the extra display the other computer creates for this one."};
    if (!facts.confirmedExtendShape) {
        section.rows.push_back(receiverValueRow("Shape", receiverWaitingText(facts.connected)));
        return section;
    }
    const ExtendDisplayShapePreference shown = facts.pendingExtendShape.value_or(*facts.confirmedExtendShape);
    const bool unlocked = facts.connected && !facts.pendingExtendShape;
    section.rows.push_back(valuePicker<decltype(kReceiverShapes), ExtendDisplayShape>(
        "Shape", kReceiverShapes, shown.shape, [](ExtendDisplayShape s) { return label(s); }, unlocked,
        [&host, shown](ExtendDisplayShape picked) {
            // A request carries the whole preference, so the copy keeps the other fields. With
            // r16x9 and the larger desktop shown, picking r4x3 asks for r4x3 with the larger
            // desktop.
            auto asked = shown;
            asked.shape = picked;
            host.requestExtendShape(asked);
        }));
    // The flag is offered only for the automatic shape, but it stays in the preference and travels
    // with requests made under other shapes.
    if (shown.shape == ExtendDisplayShape::automatic) {
        SettingsRow full = receiverToggleRow("Use Full Display", shown.useFullDisplay, [&host, shown](bool on) {
            auto asked = shown;
            asked.useFullDisplay = on;
            host.requestExtendShape(asked);
        });
        full.enabled = unlocked;
        section.rows.push_back(std::move(full));
    }
    // A sender that doesn't report a desktop size gets no scaling control, though
    // `shown.desktopSize` still goes along in shape requests.
    if (facts.senderReportsDesktopSize) {
        section.rows.push_back(valuePicker<decltype(kReceiverDesktopSizes), ExtendDesktopSize>(
            "Display Scaling", kReceiverDesktopSizes, shown.desktopSize, [](ExtendDesktopSize s) { return label(s); },
            unlocked, [&host, shown](ExtendDesktopSize picked) {
                auto asked = shown;
                asked.desktopSize = picked;
                host.requestExtendShape(asked);
            }));
        section.rows.push_back(receiverCaptionRow(
            "Makes text and controls larger on the extended desktop on this display. The other computer's display "
            "settings can't change this display's resolution; Velkora manages it."));
    }
    if (facts.pendingExtendShape) section.rows.push_back(receiverCaptionRow("Updating Extend shape…"));
    if (auto sentence = fpsLimitSentence(facts.lastMaxFPSState, receiverProfileTitle(facts.sender.streamingProfile)))
        section.rows.push_back(receiverCaptionRow(*sentence));
    return section;
}

SettingsSection videoWindowSection(const ReceiverDisplaysFacts& facts, UserDefaults& defaults, ReceiverDisplaysHost& host) {
    SettingsSection section{"Video Window", {},
                            "Automatically open the receiver window in full screen when a stream starts; an open window "
                            "follows a change at once. Entering or leaving full screen from the window (F11 or its "
                            "Full Screen button) also updates this."};
    section.rows.push_back(receiverToggleRow("Open in Full Screen", defaults.boolean(kFullScreenKey, true),
                                             [&defaults, &host](bool on) {
                                                 // Stored before the host is told, so a host that
                                                 // reads the setting during the call finds the new
                                                 // value.
                                                 defaults.setBool(kFullScreenKey, on);
                                                 host.openInFullScreenChanged(on);
                                             }));
    if (facts.streaming) {
        SettingsRow show = receiverButtonRow("Show Window", [&host] { host.showVideoWindow(); });
        show.toolTip = "Bring the video window back if you closed it — the stream keeps running either way.";
        section.rows.push_back(std::move(show));
    }
    return section;
}

}  // namespace

SettingsPage receiverDisplaysPage(const ReceiverDisplaysFacts& facts, UserDefaults& defaults, ReceiverDisplaysHost& host) {
    SettingsPage page{"Displays", {}};
    page.sections.push_back(videoSection(facts, host));
    page.sections.push_back(displayModeSection(facts, host));
    // Compares with the confirmed mode, not the pending one: while a switch from Mirror to Extend
    // waits, the Mirror section stays. An unconfirmed mode equals neither, so neither section is
    // shown.
    if (facts.confirmedDisplayMode == ReceiverDisplayMode::mirror && facts.senderProtocolVersion >= 13)
        page.sections.push_back(mirrorSection(facts, host));
    // Extend needs one protocol version more than Mirror: a sender at 13 can get the Mirror
    // section but no shape section.
    if (facts.confirmedDisplayMode == ReceiverDisplayMode::extend && facts.senderProtocolVersion >= 14)
        page.sections.push_back(extendShapeSection(facts, host));
    page.sections.push_back(videoWindowSection(facts, defaults, host));
    return page;
}

}  // namespace velkora
