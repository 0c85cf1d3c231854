/*
 * Builds the Streaming page as rows of plain data from one snapshot of facts; nothing here watches
 * the receiver, so a new state shows only when the page is built again. Each section fills its
 * rows from what the sender reported and gives them callbacks that pass a pick to the host, or for
 * the Data section to the stored settings. The callbacks hold the host, the defaults and the
 * adaptive state by reference, so these must outlive the page. Facts a callback needs later are
 * copied into it.
 */
#include "settings/receiver/ReceiverStreamingPage.h"

#include <array>
#include <cmath>

#include "adaptive/ReceiverAdaptiveState.h"
#include "adaptive/UseLessDataSettings.h"
#include "devices/settings/StreamingSettingsChoices.h"
#include "foundation/UserDefaults.h"
#include "receiver/control/FpsLimitSentence.h"
#include "settings/receiver/ReceiverRows.h"

namespace velkora {

namespace {

// The choices the sender understands, in the order the page lists them, with their wire values.
template <class Value>
struct ReceiverWireChoice {
    // Compared with the sender's report and also sent back in a request, so one spelling serves
    // both directions.
    const char* wire;
    Value value;
};
// These tables sit at namespace scope because the pickers' callbacks keep references to them.
constexpr std::array<ReceiverWireChoice<StreamingProfile>, 3> kReceiverProfiles{
    {{"efficiency", StreamingProfile::efficiency}, {"performance", StreamingProfile::performance}, {"custom", StreamingProfile::custom}}};
// "auto" means automatic here but balanced among the priorities, so a wire value can only be read
// with its own table.
constexpr std::array<ReceiverWireChoice<CustomFrameRateSelection>, 5> kReceiverFrameRates{
    {{"auto", CustomFrameRateSelection::automatic}, {"fps30", CustomFrameRateSelection::fps30},
     {"fps60", CustomFrameRateSelection::fps60}, {"fps90", CustomFrameRateSelection::fps90},
     {"fps120", CustomFrameRateSelection::fps120}}};
// Latency first and Smoothness last, Balanced between.
constexpr std::array<ReceiverWireChoice<StreamingPriority>, 3> kReceiverPriorities{
    {{"preferLatency", StreamingPriority::preferLatency}, {"auto", StreamingPriority::balanced},
     {"preferFPS", StreamingPriority::preferFPS}}};

// Finds the entry whose wire value matches exactly, case included: "performance" among the
// profiles gives 1. A value the table lacks gives none, which leaves the picker without a chosen
// entry and drops the explanation below it.
template <class Choices>
std::optional<size_t> wireIndex(const Choices& choices, const std::string& wire) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (wire == choices[i].wire) return i;
    return std::nullopt;
}

// A pop-up over `choices` showing the one whose wire value is `shown`; a pick hands on the picked wire value.
template <class Choices>
SettingsRow wirePicker(std::string title, const Choices& choices, const std::string& shown, bool enabled,
                       std::function<void(const char* wire)> pick) {
    SettingsRow row;
    row.kind = SettingsRow::Kind::choice;
    row.title = std::move(title);
    for (const auto& choice : choices) row.choices.push_back({streamingTitle(choice.value)});
    row.chosen = wireIndex(choices, shown);
    row.enabled = enabled;
    // `choices` is captured by reference and read when the user picks, long after this function
    // has returned. Only a table with static lifetime may be passed; a local or temporary one
    // would dangle.
    row.chose = [&choices, pick = std::move(pick)](size_t picked) {
        if (picked < choices.size()) pick(choices[picked].wire);
    };
    return row;
}

// Explains who owns the settings. A mode that is unreported or neither of the two known values
// gives no text, and the caption row is then left out.
std::optional<std::string> streamingFooterText(const std::optional<std::string>& mode) {
    if (!mode) return std::nullopt;
    if (*mode == "automatic")
        return "Streaming Mode is Automatic on the other computer. To choose a profile or priority here, switch it "
               "to Custom in Velkora on that computer.";
    if (*mode == "custom") return "These settings belong to the other computer and apply to every device connected to it.";
    return std::nullopt;
}

SettingsSection videoSection(const ReceiverStreamingFacts& facts, ReceiverStreamingHost& host) {
    const auto& sender = facts.sender;
    // An unreported mode compares unequal to "automatic", so the pickers are disabled only once
    // the sender has actually said it is in that mode.
    const bool automatic = sender.streamingMode == std::optional<std::string>("automatic");
    SettingsSection section{"Video", {},
                            "The other computer decides what is actually applied and reports it back. Automatic/Custom "
                            "mode and the codec choice (Auto, H.264, HEVC) are set in Velkora on that computer."};
    if (auto footer = streamingFooterText(sender.streamingMode)) section.rows.push_back(receiverCaptionRow(*footer));

    // Copied because the callback outlives `facts`. A profile request carries the frame rate as
    // well, so changing the profile sends the last reported rate along with it instead of losing
    // it.
    const std::string frameRate = sender.customFrameRate;
    section.rows.push_back(wirePicker("Streaming Profile", kReceiverProfiles, sender.streamingProfile, !automatic,
                                      [&host, frameRate](const char* wire) { host.requestStreamingProfile(wire, frameRate); }));
    if (auto shown = wireIndex(kReceiverProfiles, sender.streamingProfile))
        section.rows.push_back(receiverCaptionRow(streamingExplanation(kReceiverProfiles[*shown].value)));
    // The frame rate belongs to the custom profile, so the row exists only there. Its request
    // names "custom" again because profile and rate travel together: picking 60 sends ("custom",
    // "fps60").
    if (sender.streamingProfile == "custom")
        section.rows.push_back(wirePicker("Frame Rate", kReceiverFrameRates, sender.customFrameRate, !automatic,
                                          [&host](const char* wire) { host.requestStreamingProfile("custom", wire); }));
    section.rows.push_back(wirePicker("Streaming Priority", kReceiverPriorities, sender.streamingPriority, !automatic,
                                      [&host](const char* wire) { host.sendStreamingPriority(wire); }));
    if (auto shown = wireIndex(kReceiverPriorities, sender.streamingPriority))
        section.rows.push_back(receiverCaptionRow(streamingExplanation(kReceiverPriorities[*shown].value)));

    // The dash stands for no connection. Once connected, only a reported "hevc" is shown as HEVC;
    // every other value, and none, reads H.264.
    std::string codec = "—";
    if (facts.connected) codec = sender.activeStreamCodec == std::optional<std::string>("hevc") ? "HEVC" : "H.264";
    section.rows.push_back(receiverValueRow("Codec", codec));
    return section;
}

SettingsSection maxFPSSection(const ReceiverStreamingFacts& facts, ReceiverStreamingHost& host) {
    SettingsSection section{"Maximum FPS", {},
                            "Caps how fast the other computer streams to this one, on top of its normal profile and "
                            "display limits."};
    // A pending cap alone is not enough to go on. The `value_or` below dereferences the confirmed
    // cap even when a pending one exists, so this return has to come first.
    if (!facts.confirmedMaxFPS) {
        section.rows.push_back(receiverValueRow("Maximum FPS", receiverWaitingText(facts.connected)));
        return section;
    }
    const ReceiverMaxFPSPreference shown = facts.pendingMaxFPS.value_or(*facts.confirmedMaxFPS);
    // A request in flight locks both controls, so a second one can't be started from this page
    // before the sender has answered the first.
    const bool locked = !facts.connected || facts.pendingMaxFPS.has_value();

    SettingsRow enforce;
    enforce.kind = SettingsRow::Kind::toggle;
    enforce.title = "Enforce Maximum FPS";
    enforce.on = shown.enabled;
    enforce.enabled = !locked;
    // The request carries the rate along with the switch: turning off a cap of 60 asks for (false,
    // 60), and turning it on again asks for (true, 60).
    enforce.toggled = [&host, rate = shown.maxFPS](bool on) { host.requestMaxFPS(on, rate); };
    section.rows.push_back(std::move(enforce));

    if (shown.enabled) {
        // The sender's own tiers win, but an empty list would leave the picker without choices, so
        // the defaults stay in that case and before any state has arrived.
        std::vector<int64_t> tiers = MaxFPSStateUpdate::defaultTiers();
        if (facts.lastMaxFPSState && !facts.lastMaxFPSState->availableTiers.empty())
            tiers = facts.lastMaxFPSState->availableTiers;
        SettingsRow cap;
        cap.kind = SettingsRow::Kind::choice;
        cap.title = "Maximum FPS";
        for (int64_t tier : tiers) cap.choices.push_back({std::to_string(tier)});
        // The entry shown can be lower than the real cap when the cap is not one of the tiers.
        // Showing it sends nothing; the cap changes only on a pick.
        cap.chosen = nearestMaxFPSTier(tiers, shown.maxFPS);
        cap.enabled = !locked;
        // The list is copied into the callback, so a pick is read against the same tiers the row
        // displayed, even if the sender has reported others since.
        cap.chose = [&host, tiers](size_t picked) {
            if (picked < tiers.size()) host.requestMaxFPS(true, tiers[picked]);
        };
        section.rows.push_back(std::move(cap));
    }
    if (facts.pendingMaxFPS) section.rows.push_back(receiverCaptionRow("Updating Maximum FPS…"));
    if (auto sentence = fpsLimitSentence(facts.lastMaxFPSState, receiverProfileTitle(facts.sender.streamingProfile)))
        section.rows.push_back(receiverCaptionRow(*sentence));
    return section;
}

}  // namespace

// The conversion to text brings the minus sign itself, so only values from 1 up need a sign added
// and zero stays bare.
std::string formatAVSyncOffset(int64_t milliseconds) {
    return (milliseconds >= 1 ? "+" : "") + std::to_string(milliseconds) + " ms";
}

// One pass tracks both the best tier not above the rate and the smallest tier, so the list needs
// no order. With tiers 30, 60, 120 a rate of 90 moves `below` from 30 to 60 and skips 120, giving
// index 1; a rate of 24 finds nothing below and gives index 0. Among equal tiers the first wins.
// An empty list also gives 0, which is then no valid index, so the caller must supply at least one
// tier.
size_t nearestMaxFPSTier(const std::vector<int64_t>& tiers, int64_t maxFPS) {
    std::optional<size_t> below;
    size_t smallest = 0;
    for (size_t i = 0; i < tiers.size(); ++i) {
        if (tiers[i] <= maxFPS && (!below || tiers[i] > tiers[*below])) below = i;
        if (tiers[i] < tiers[smallest]) smallest = i;
    }
    return below.value_or(smallest);
}

SettingsSection receiverUseLessDataSection(UserDefaults& defaults, ReceiverAdaptiveState& adaptive) {
    // The order must match the choices and the numbers in the `chosen` line below, since a picked
    // position is used directly as an index here. Being static, the array can be read by the
    // callback without a capture.
    static constexpr std::array<const char*, 3> kStored{"auto", "on", "off"};
    const std::string stored = defaults.string("useLessData", "auto");
    SettingsRow picker;
    picker.kind = SettingsRow::Kind::choice;
    picker.title = "Use Less Data";
    picker.choices = {{"Automatic"}, {"On"}, {"Off"}};
    // Anything other than "on" or "off" is shown as Automatic, including an unknown stored value.
    picker.chosen = stored == "on" ? 1 : stored == "off" ? 2 : 0;
    picker.chose = [&defaults, &adaptive](size_t picked) {
        if (picked >= kStored.size()) return;
        // Storing comes first because the next line loads the settings back from the same
        // defaults; the other way round, the adaptive state would get the previous choice.
        defaults.setString("useLessData", kStored[picked]);
        adaptive.applyUseLessDataSettings(UseLessDataSettings::load(defaults));
    };
    return SettingsSection{
        "Data",
        {std::move(picker),
         receiverCaptionRow("Automatic saves data in Low Data Mode, on this computer or the other computer. On always "
                            "saves data. Off always streams at full quality, even in Low Data Mode. Saving data lowers "
                            "resolution, bitrate and frame rate for this computer's stream only; the stream never "
                            "stops. Applies while the other computer's Streaming Mode is Automatic.")},
        ""};
}

SettingsSection receiverAudioSection(const ReceiverStreamingFacts& facts, const UserDefaults& defaults,
                                     ReceiverAudioHost& host) {
    // The stored wish, not whether sound is playing. It drives the toggle's position and enables
    // the offset controls, while Resync depends on actual playback.
    const bool preferred = defaults.boolean("audioPreferred", false);
    SettingsSection section{"Audio", {}, ""};

    SettingsRow audio;
    audio.kind = SettingsRow::Kind::toggle;
    audio.title = "Audio";
    audio.on = preferred;
    // Audio needs a sender at protocol version 12 or later, so the toggle can be on yet disabled
    // when the wish is stored and such a sender is not connected.
    audio.enabled = facts.connected && facts.senderProtocolVersion >= 12;
    audio.toggled = [&host](bool on) { host.setAudioPreferred(on); };
    section.rows.push_back(std::move(audio));
    section.rows.push_back(receiverCaptionRow("Plays a copy of what the other computer is playing. It keeps playing there "
                                              "too — this never changes that computer's output device."));
    // Without the connected check a missing connection would be explained as an old version,
    // because the facts start out at version 1.
    if (facts.connected && facts.senderProtocolVersion < 12)
        section.rows.push_back(receiverCaptionRow("The other computer's version of Velkora doesn't support audio."));

    // The offset is set while audio is wished for, connected or not.
    SettingsRow offset = receiverValueRow("A/V Sync", formatAVSyncOffset(facts.avSyncOffsetMs));
    offset.enabled = preferred;
    section.rows.push_back(std::move(offset));
    // Reset is on the page only while there is something to reset; at 0 the row is absent, not
    // disabled.
    if (facts.avSyncOffsetMs != 0) {
        SettingsRow reset;
        reset.kind = SettingsRow::Kind::button;
        reset.title = "Reset";
        reset.accessibleName = "Reset A/V Sync";
        reset.enabled = preferred;
        reset.press = [&host] { host.setAVSyncOffset(0); };
        section.rows.push_back(std::move(reset));
    }
    SettingsRow slider;
    slider.kind = SettingsRow::Kind::slider;
    slider.title = "A/V Sync Offset";
    // Positions go to the host unconverted and the current value comes straight from
    // `avSyncOffsetMs`, so the range is in milliseconds too.
    slider.range = {-1000, 1000, 25};
    slider.number = facts.avSyncOffsetMs;
    slider.enabled = preferred;
    slider.moved = [&host](int position) { host.setAVSyncOffset(position); };
    section.rows.push_back(std::move(slider));
    SettingsRow hint = receiverCaptionRow("Adjust if sound plays slightly before or after the picture.");
    section.rows.push_back(std::move(hint));

    SettingsRow resync;
    resync.kind = SettingsRow::Kind::button;
    resync.title = "Resync";
    resync.enabled = facts.connected && facts.audioPlaying;
    resync.press = [&host] { host.resyncAudio(); };
    section.rows.push_back(std::move(resync));
    section.rows.push_back(receiverCaptionRow("If audio drifts or stutters, Resync re-establishes timing without "
                                              "reconnecting. It doesn't change your A/V Sync adjustment above."));
    return section;
}

SettingsPage receiverStreamingPage(const ReceiverStreamingFacts& facts, UserDefaults& defaults,
                                   ReceiverAdaptiveState& adaptive, ReceiverStreamingHost& host, bool withAudio) {
    SettingsPage page{"Streaming", {}};
    page.sections.push_back(videoSection(facts, host));
    // Below version 15 the section is left off entirely; at 15 or later it may still appear with
    // only the waiting text until a cap is confirmed.
    if (facts.senderProtocolVersion >= 15) page.sections.push_back(maxFPSSection(facts, host));
    page.sections.push_back(receiverUseLessDataSection(defaults, adaptive));
    if (withAudio) page.sections.push_back(receiverAudioSection(facts, defaults, host));
    const auto& size = facts.sender.videoSize;
    // A size of 0 by 0 counts as not known yet, and a disconnected receiver may still hold the
    // last size, so both are checked before a current stream is claimed.
    if (facts.connected && (size.width != 0 || size.height != 0)) {
        SettingsSection stream{"Current Stream", {}, ""};
        stream.rows.push_back(
            receiverValueRow("Stream Resolution", receiverPixelSizeText(size.width, size.height)));
        // The cast cuts off the fraction, so 59.9 would read "59 fps". An unmeasured rate leaves
        // the row out instead of showing 0.
        if (facts.fps) stream.rows.push_back(receiverValueRow("Frame Rate", std::to_string(int64_t(*facts.fps)) + " fps"));
        page.sections.push_back(std::move(stream));
    }
    return page;
}

}  // namespace velkora
