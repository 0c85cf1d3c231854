/*
 * Builds the Streaming page as row data: each call reads the controller's settings and active
 * displays, copies them into rows and attaches handlers that act on the controller or a live
 * session. Pop-ups go through addStreamingChoice, which turns a picked position back into a value,
 * sets it and, where asked, lets restartIfStreamingSettingsChanged decide on a restart. Active
 * displays feed both the Audio section and the Current Stream blocks. Built rows don't follow
 * later changes, so new values show only in a page built anew. Handlers hold the controller by
 * reference, so it must outlive the page.
 */
#include "settings/sender/StreamingSettingsPage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "adaptive/AdaptiveStreamingMonitor.h"
#include "devices/controller/SenderController.h"
#include "settings/window/SettingsCategory.h"

namespace velkora {

namespace {

// One pop-up's choices in the order it lists them, with their titles and explanations.
template <typename Value>
struct StreamingChoice {
    // Compared with the current setting to find the chosen entry, and handed to the setter when
    // picked. Keep values unique within a table: with a duplicate, the last match would be shown
    // as chosen.
    Value value;
    const char* title;
    // Becomes the caption under the pop-up while this choice is the current one, unless the caller
    // passes an explanation of its own.
    const char* detail;
};

constexpr std::array kStreamingModeChoices{
    StreamingChoice<StreamingMode>{StreamingMode::automatic, "Automatic",
                                   "Velkora automatically chooses the best connection, codec, quality, frame rate and "
                                   "streaming behavior for your devices."},
    StreamingChoice<StreamingMode>{StreamingMode::custom, "Custom",
                                   "Manually control streaming profile, priority, codec, frame rate and quality."},
};
constexpr std::array kStreamingProfileChoices{
    StreamingChoice<StreamingProfile>{StreamingProfile::efficiency, "Efficiency", "Lower power/bandwidth, up to 60 FPS."},
    StreamingChoice<StreamingProfile>{StreamingProfile::performance, "Performance",
                                      "Prioritize responsiveness, up to the receiver's supported refresh rate, capped "
                                      "at 120 FPS."},
    StreamingChoice<StreamingProfile>{StreamingProfile::custom, "Custom", "Manual streaming controls."},
};
// Latency first and Smoothness last, the default in the middle.
constexpr std::array kStreamingPriorityChoices{
    StreamingChoice<StreamingPriority>{StreamingPriority::preferLatency, "Latency",
                                       "Favors the newest frame and the lowest delay, accepting a lower frame rate "
                                       "under load."},
    StreamingChoice<StreamingPriority>{StreamingPriority::balanced, "Balanced",
                                       "The default: a balance of smooth motion and low delay."},
    StreamingChoice<StreamingPriority>{StreamingPriority::preferFPS, "Smoothness",
                                       "Favors a smooth, steady frame rate, keeping a little more work in flight at a "
                                       "small cost in delay."},
};
// The details are empty because videoSection passes one explanation for the whole pop-up, shown
// whichever rate is current.
constexpr std::array kCustomFrameRateChoices{
    StreamingChoice<CustomFrameRateSelection>{CustomFrameRateSelection::automatic, "Auto", ""},
    StreamingChoice<CustomFrameRateSelection>{CustomFrameRateSelection::fps30, "30", ""},
    StreamingChoice<CustomFrameRateSelection>{CustomFrameRateSelection::fps60, "60", ""},
    StreamingChoice<CustomFrameRateSelection>{CustomFrameRateSelection::fps90, "90", ""},
    StreamingChoice<CustomFrameRateSelection>{CustomFrameRateSelection::fps120, "120", ""},
};
// Position i titles allCodecPreferences[i] in videoSection, so a change of that list's order or
// length has to be made here too.
constexpr std::array kCodecTitles{"Auto", "H.264", "HEVC"};
constexpr std::array kQualities{StreamQuality::best, StreamQuality::balanced, StreamQuality::fast};

// The nominal video bit rate of a quality, in megabits per second.
int nominalMegabits(StreamQuality quality) {
    // The figure follows from the quality alone, not from profile, frame rate or measured traffic:
    // balanced gives 10, which the page shows as "10 Mbps".
    switch (quality) {
        case StreamQuality::best: return 18;
        case StreamQuality::balanced: return 10;
        case StreamQuality::fast: return 6;
    }
    // Reached only by a value outside the cases above, which then counts as best.
    return 18;
}

SettingsRow captionRow(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

SettingsRow valueRow(std::string title, std::string value) {
    return SettingsRow{.kind = SettingsRow::Kind::value, .title = std::move(title), .value = std::move(value)};
}

// `chosen` is a position in `choices`, and `chose` later receives the picked position in the same
// numbering, so callers must keep their own table in the order of the titles they pass.
SettingsRow choiceRow(std::string title, std::vector<std::string> choices, size_t chosen, std::function<void(size_t)> chose) {
    SettingsRow row{.kind = SettingsRow::Kind::choice, .title = std::move(title)};
    for (auto& choice : choices) row.choices.push_back({std::move(choice)});
    row.chosen = chosen;
    row.chose = std::move(chose);
    return row;
}

// After a change of profile, priority, codec, frame rate or quality: the live sessions restart when the
// settings now differ from those they were last restarted with (or were never restarted for).
void restartIfStreamingSettingsChanged(SenderController& controller) {
    // Comparing with the ledger instead of the previous value means that picking the entry already
    // in effect restarts nothing, as long as the ledger matches the settings. An empty ledger has
    // nothing to compare with and leads straight to a restart.
    const auto& built = controller.streamingRestartLedger();
    if (!built || *built != controller.streamingRestartSettings()) controller.restartSessionsForStreamingSettings();
}

// A pop-up over one of the tables above: its row and explanation, setting the value through `set`.
template <typename Value, size_t N, typename Set>
void addStreamingChoice(std::vector<SettingsRow>& rows, SenderController& controller, std::string title,
                        const std::array<StreamingChoice<Value>, N>& table, Value current, Set set, bool restartRule,
                        std::string explanation = {}) {
    std::vector<std::string> titles;
    // Stays 0 when no entry equals `current`: the first entry is then shown as chosen, with an
    // empty caption unless the caller gave one.
    size_t chosen = 0;
    for (size_t i = 0; i < N; ++i) {
        titles.emplace_back(table[i].title);
        if (table[i].value == current) {
            chosen = i;
            // A caller's explanation is not empty here and so wins over the entry's detail.
            if (explanation.empty()) explanation = table[i].detail;
        }
    }
    // The table is captured by value because the codec and quality tables are locals of
    // videoSection, gone long before anyone picks an entry. The controller is captured by
    // reference.
    rows.push_back(choiceRow(std::move(title), std::move(titles), chosen, [&controller, table, set, restartRule](size_t picked) {
        // The position comes from the window, so one past the table is dropped before it can index
        // it.
        if (picked >= N) return;
        set(controller, table[picked].value);
        // Must follow the set call: the rule compares the controller's settings as they are now,
        // and before the change it would still see the old ones.
        if (restartRule) restartIfStreamingSettingsChanged(controller);
    }));
    rows.push_back(captionRow(std::move(explanation)));
}

SettingsSection videoSection(SenderController& controller) {
    // The rows take copies of these values while the section is built; the handlers go back to the
    // controller instead of this reference.
    const SenderRoleSettings& settings = controller.settings();
    SettingsSection section{.header = "Video"};
    auto& rows = section.rows;
    SettingsRow video{.kind = SettingsRow::Kind::toggle, .title = "Video Streaming", .on = settings.videoEnabled};
    video.toggled = [&controller](bool on) { controller.setVideoEnabled(on, true); };
    rows.push_back(std::move(video));
    rows.push_back(captionRow("Stop screen capture and streaming while keeping connected-device controls active."));
    // Mode and Adaptive Automatic restart the sessions from the controller itself.
    addStreamingChoice(rows, controller, "Streaming Mode", kStreamingModeChoices, settings.streamingMode,
                       [](SenderController& c, StreamingMode mode) { c.setStreamingMode(mode); }, false);
    // In Automatic the section ends here with the adaptive switch, so the rows for profile,
    // priority, codec, frame rate and quality are left off. Their stored values aren't touched.
    if (settings.streamingMode == StreamingMode::automatic) {
        SettingsRow adaptive{.kind = SettingsRow::Kind::toggle, .title = "Adaptive Automatic (Beta)", .on = settings.adaptiveAutomaticBeta};
        adaptive.toggled = [&controller](bool on) { controller.setAdaptiveAutomaticBeta(on); };
        rows.push_back(std::move(adaptive));
        rows.push_back(captionRow(
            "Adjusts frame rate, bitrate and resolution for each device from what its stream measures, never above "
            "Automatic's usual quality. Off: Automatic uses its fixed settings. Changing it restarts the streams. "
            "Not yet tuned on real hardware."));
        return section;
    }
    addStreamingChoice(rows, controller, "Streaming Profile", kStreamingProfileChoices, settings.streamingProfile,
                       [](SenderController& c, StreamingProfile profile) { c.setStreamingProfile(profile); }, true);
    addStreamingChoice(rows, controller, "Streaming Priority", kStreamingPriorityChoices, settings.streamingPriority,
                       [](SenderController& c, StreamingPriority priority) { c.setStreamingPriority(priority); }, true);
    // Built at run time because the explanations come from a function. The table keeps bare
    // pointers, so detail() must hand out null-terminated text that outlives the page's building.
    std::array<StreamingChoice<CodecPreference>, 3> codecs{};
    for (size_t i = 0; i < codecs.size(); ++i)
        codecs[i] = {allCodecPreferences[i], kCodecTitles[i], detail(allCodecPreferences[i]).data()};
    addStreamingChoice(rows, controller, "Codec", codecs, settings.codecPreference,
                       [](SenderController& c, CodecPreference codec) { c.setCodecPreference(codec); }, true);
    // Frame rate is offered only under the Custom profile. Picking another profile removes the row
    // from the next page built, but nothing here resets the stored rate.
    if (settings.streamingProfile == StreamingProfile::custom)
        addStreamingChoice(rows, controller, "Frame Rate", kCustomFrameRateChoices, settings.customFrameRate,
                           [](SenderController& c, CustomFrameRateSelection rate) { c.setCustomFrameRate(rate); }, true,
                           "Clamped to the connected device's actual maximum refresh rate. Auto uses the same ceiling as "
                           "Performance.");
    // Labels and details are looked up per quality, so kQualities alone sets the order of this
    // pop-up. As with the codecs, the bare pointers need null-terminated text that stays alive.
    std::array<StreamingChoice<StreamQuality>, 3> qualities{};
    for (size_t i = 0; i < qualities.size(); ++i)
        qualities[i] = {kQualities[i], captureScaleLabel(kQualities[i]).data(), captureScaleDetail(kQualities[i]).data()};
    addStreamingChoice(rows, controller, "Quality", qualities, settings.quality,
                       [](SenderController& c, StreamQuality quality) { c.setQuality(quality); }, true);
    // The nominal rate for the chosen quality, shown even with no stream running; the rate of a
    // live stream is the Bitrate row in its own block.
    rows.push_back(valueRow("Video Bitrate", std::to_string(nominalMegabits(settings.quality)) + " Mbps"));
    return section;
}

// One block of the Current Stream section: the device's name, its figures, its usage and Pause/Resume.
void addStreamBlock(std::vector<SettingsRow>& rows, SenderController& controller, const ActiveDisplayEntry& entry,
                    double uptimeSeconds) {
    // A value row with an empty value serves as the block's heading.
    rows.push_back(valueRow(entry.name, ""));
    // Both sides must be at least 1, so a stream whose size isn't known yet gets no "0 × 0" row.
    // The frame rate below follows the same rule, while Bitrate and Audio are shown at any value.
    if (entry.videoWidth >= 1 && entry.videoHeight >= 1)
        rows.push_back(valueRow("Stream Resolution", std::to_string(entry.videoWidth) + " \u00D7 " + std::to_string(entry.videoHeight)));
    if (entry.videoFPS >= 1) rows.push_back(valueRow("Frame Rate", std::to_string(entry.videoFPS) + " fps"));
    rows.push_back(valueRow("Bitrate", std::to_string(entry.bitrateBps / 1'000'000) + " Mbps"));
    rows.push_back(valueRow("Audio", entry.audioActive ? "On" : "Off"));
    // An entry can outlive its session for a moment: then only the entry's own figures show.
    const std::shared_ptr<DeviceSession> session = controller.session(entry.id);
    // The offset is shown only after the receiver has reported its preferences; before that, a
    // default would look like a real reading.
    if (session && session->receiverPreferencesReported) {
        // Negative numbers bring their own sign, so only the plus is added: 40 gives "+40 ms", 0
        // gives "+0 ms" and -40 gives "-40 ms".
        const int64_t offset = session->receiverAVSyncOffsetMs;
        rows.push_back(valueRow("A/V Sync", (offset >= 0 ? "+" : "") + std::to_string(offset) + " ms"));
    }
    rows.push_back(valueRow("Active Connection", entry.routeLabel.value_or("Unknown")));
    if (!session) return;
    // A session may have no sender, and a sender may have no monitor; in either case the usage
    // rows are left out and the block goes on to the button.
    if (const AdaptiveStreamingMonitor* monitor = session->sender ? session->sender->adaptiveMonitor() : nullptr) {
        // One snapshot feeds both rows below, so the data sent and the operating point belong to
        // the same moment.
        const AdaptiveStreamingMonitor::Snapshot usage = monitor->snapshot(uptimeSeconds);
        rows.push_back(valueRow("Video Data Sent", adaptiveDataSentText(usage)));
        rows.push_back(captionRow("App video payload only, not what a carrier bills."));
        if (auto point = adaptiveOperatingPointText(usage)) rows.push_back(valueRow("Operating Point", *point));
    }
    if (!SenderController::canPauseOrResume(*session)) return;
    const bool paused = session->capturePhase == CaptureLifecyclePhase::paused;
    SettingsRow button{.kind = SettingsRow::Kind::button, .title = paused ? "Resume" : "Pause"};
    // With several streams the visible titles are alike, so the accessible name adds the device:
    // for one named Tablet it reads "Pause Tablet".
    button.accessibleName = std::string(paused ? "Resume " : "Pause ") + entry.name;
    // The phase is read again at the press: the button may be older than the last change.
    button.press = [weak = std::weak_ptr<DeviceSession>(session)] {
        // The button holds the session weakly, so an old page doesn't keep an ended session alive.
        // A press after the session or its sender is gone does nothing.
        auto live = weak.lock();
        if (!live || !live->sender) return;
        if (live->capturePhase == CaptureLifecyclePhase::paused)
            live->sender->resume();
        else
            live->sender->pause();
    };
    rows.push_back(std::move(button));
}

}  // namespace

SettingsPage streamingSettingsPage(SenderController& controller, double uptimeSeconds) {
    SettingsPage page{title(SettingsCategory::streaming), {}};
    page.sections.push_back(videoSection(controller));
    // Read once, so the Audio section and the stream blocks describe the same set of displays.
    const auto entries = controller.activeDisplays();
    // One stream with audio is enough for "Streaming"; with no displays at all the result is false
    // and the row says "Off".
    const bool audio = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.audioActive; });
    page.sections.push_back(SettingsSection{
        .header = "Audio",
        .rows = {valueRow("Audio Streaming", audio ? "Streaming" : "Off"),
                 captionRow("Audio streaming is started by the connected device \u2014 there is no computer-side enable toggle.")}});
    // Without this check an idle page would end in a bare "Current Stream" header.
    if (!entries.empty()) {
        SettingsSection current{.header = "Current Stream"};
        for (const auto& entry : entries) addStreamBlock(current.rows, controller, entry, uptimeSeconds);
        page.sections.push_back(std::move(current));
    }
    return page;
}

}  // namespace velkora
