// The Streaming page built from a sender controller around recording senders: which rows show in each
// mode, what the pop-ups list and show, when a change restarts the live sessions, and each stream's block.
#include <gtest/gtest.h>

#include <algorithm>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "adaptive/AdaptiveStreamingMonitor.h"
#include "settings/sender/StreamingSettingsPage.h"

namespace velkora::testing {
namespace {

// A recording sender whose session has adaptive streaming.
class MonitoredSender final : public RecordingSender {
public:
    // Keeps a reference to the monitor, so payloads and plans that a test adds after the session
    // is connected are what the page reads.
    MonitoredSender(std::vector<std::string>& calls, AdaptiveStreamingMonitor& monitor) : RecordingSender(calls), monitor_(monitor) {}
    const AdaptiveStreamingMonitor* adaptiveMonitor() const override { return &monitor_; }

private:
    AdaptiveStreamingMonitor& monitor_;
};

class StreamingSettingsPageTest : public ControllerFixture {
protected:
    // Builds the page anew from the controller at each call. A page already held does not change,
    // so a test asks for another after a change. The uptime matters to the usage figures, which
    // one test below reads at 12 seconds.
    SettingsPage page(double uptime = 0) { return streamingSettingsPage(*controller, uptime); }

    // Like row below, this points into the page it was given, so a test that keeps the pointer has
    // to keep the page in a variable as well.
    static const SettingsSection* section(const SettingsPage& shown, const std::string& header) { return pageSection(shown, header); }
    // The titles of a section's rows other than captions, in order.
    static std::vector<std::string> controls(const SettingsPage& shown, const std::string& header) {
        // A section that is not on the page gives an empty list, so comparing with the expected
        // titles also tells whether it is there.
        std::vector<std::string> titles;
        if (const SettingsSection* s = section(shown, header))
            for (const auto& row : s->rows)
                if (row.kind != SettingsRow::Kind::caption) titles.push_back(row.title);
        return titles;
    }
    static const SettingsRow* row(const SettingsPage& shown, const std::string& title) { return pageRow(shown, title); }
    // Answers with a marker in angle brackets when the row is missing, is no pop-up or has nothing
    // chosen. The comparison in the test then fails with the reason in its message instead of
    // reading a null pointer.
    static std::string chosenTitle(const SettingsPage& shown, const std::string& title) {
        const SettingsRow* r = row(shown, title);
        if (!r || r->kind != SettingsRow::Kind::choice) return "<no pop-up " + title + ">";
        return r->chosen ? r->choices.at(*r->chosen).title : "<nothing chosen>";
    }
    // Picks the choice titled `choice` in the pop-up `title`, as a person does.
    void pick(const std::string& title, const std::string& choice) {
        // The page is kept in a variable because the row and its handler live in it while the
        // choice is made.
        SettingsPage shown = page();
        const SettingsRow* r = row(shown, title);
        ASSERT_TRUE(r) << title;
        const auto titles = choiceTitles(*r);
        auto at = std::find(titles.begin(), titles.end(), choice);
        ASSERT_NE(at, titles.end()) << choice;
        // The handler takes the place in the list, not the title: "H.264" in Auto, H.264, HEVC is
        // passed on as 1. Checking for the end first keeps an unknown title from being sent as a
        // place past the last choice.
        r->chose(size_t(at - titles.begin()));
    }

    AdaptiveStreamingMonitor monitor;
};

TEST_F(StreamingSettingsPageTest, AFirstStartShowsVideoOnAutomaticAndAdaptiveOff) {
    build();
    SettingsPage shown = page();
    // The adaptive switch belongs to the automatic mode. The manual rows such as Codec and Quality
    // must be absent here, which comparing the full list proves and looking for single rows would
    // not.
    EXPECT_EQ(controls(shown, "Video"), (std::vector<std::string>{"Video Streaming", "Streaming Mode", "Adaptive Automatic (Beta)"}));
    EXPECT_TRUE(row(shown, "Video Streaming")->on);
    EXPECT_EQ(chosenTitle(shown, "Streaming Mode"), "Automatic");
    EXPECT_FALSE(row(shown, "Adaptive Automatic (Beta)")->on);
    EXPECT_TRUE(section(shown, "Audio"));
    EXPECT_FALSE(section(shown, "Current Stream")) << "no session is live";
}

TEST_F(StreamingSettingsPageTest, CustomModeShowsTheManualControlsWithTheirDefaults) {
    // Stored before build(), so that the controller is made with the custom mode already set. The
    // other manual values are left unset and must show their defaults.
    defaults.setString("streamingMode", "custom");
    build();
    SettingsPage shown = page();
    EXPECT_EQ(controls(shown, "Video"), (std::vector<std::string>{"Video Streaming", "Streaming Mode", "Streaming Profile",
                                                                  "Streaming Priority", "Codec", "Quality", "Video Bitrate"}));
    EXPECT_EQ(chosenTitle(shown, "Streaming Profile"), "Performance");
    EXPECT_EQ(chosenTitle(shown, "Streaming Priority"), "Balanced");
    EXPECT_EQ(chosenTitle(shown, "Codec"), "Auto");
    EXPECT_EQ(chosenTitle(shown, "Quality"), "Best (native)");
    EXPECT_EQ(row(shown, "Video Bitrate")->value, "18 Mbps");
    EXPECT_EQ(choiceTitles(*row(shown, "Streaming Priority")), (std::vector<std::string>{"Latency", "Balanced", "Smoothness"}));
    EXPECT_EQ(choiceTitles(*row(shown, "Codec")), (std::vector<std::string>{"Auto", "H.264", "HEVC"}));
}

TEST_F(StreamingSettingsPageTest, StoredValuesShowAsTheirChoicesAndUnknownOnesAsTheDefault) {
    struct Case {
        std::string profile, quality;
        std::string shownProfile, shownQuality, bitrate;
        bool frameRateRow;
    };
    // The first case stores values that no choice has and expects what an empty store shows. The
    // other two show that the nominal bitrate goes with the quality, 10 Mbps at 75% and 6 Mbps at
    // 50%, and that the Frame Rate row comes with the custom profile alone.
    for (const Case& c : std::vector<Case>{{"xyz", "xyz", "Performance", "Best (native)", "18 Mbps", false},
                                           {"efficiency", "balanced", "Efficiency", "Balanced (75%)", "10 Mbps", false},
                                           {"custom", "fast", "Custom", "Fast (50%)", "6 Mbps", true}}) {
        SCOPED_TRACE(c.profile + "/" + c.quality);
        defaults.setString("streamingMode", "custom");
        defaults.setString("streamingProfile", c.profile);
        defaults.setString("quality", c.quality);
        // Builds the controller again in each round, after the new values are stored, so a round
        // does not show the settings of the one before.
        build();
        SettingsPage shown = page();
        EXPECT_EQ(chosenTitle(shown, "Streaming Profile"), c.shownProfile);
        EXPECT_EQ(chosenTitle(shown, "Quality"), c.shownQuality);
        EXPECT_EQ(row(shown, "Video Bitrate")->value, c.bitrate);
        EXPECT_EQ(row(shown, "Frame Rate") != nullptr, c.frameRateRow);
    }
}

TEST_F(StreamingSettingsPageTest, SwitchingTheModeSwapsTheRowsAndStoresIt) {
    build();
    pick("Streaming Mode", "Custom");
    // What is stored is the mode's own name in lower case, not the title shown in the pop-up. The
    // empty fallback would show a value that was not stored.
    EXPECT_EQ(defaults.string("streamingMode", ""), "custom");
    SettingsPage shown = page();
    EXPECT_FALSE(row(shown, "Adaptive Automatic (Beta)"));
    EXPECT_TRUE(row(shown, "Quality"));
    pick("Streaming Mode", "Automatic");
    EXPECT_TRUE(row(page(), "Adaptive Automatic (Beta)"));
    EXPECT_FALSE(row(page(), "Quality"));
}

TEST_F(StreamingSettingsPageTest, ACustomChangeRestartsTheLiveSessionOnlyWhenTheSettingsLeftTheLedger) {
    defaults.setString("streamingMode", "custom");
    build();
    connectPeer("p");
    // The number of senders made for the session is how this test sees a restart: connecting makes
    // the first, and a restart makes one more for the same session ID.
    ASSERT_EQ(sendersMadeFor("remote:p"), 1u);

    pick("Quality", "Fast (50%)");
    EXPECT_EQ(sendersMadeFor("remote:p"), 2u) << "best to fast restarts once";
    EXPECT_EQ(defaults.string("quality", ""), "fast");
    // The restart made a new sender, so the test plays its reports again, first who the peer is
    // and then that it was admitted. The next choices thus meet a live session, and a count that
    // stays the same means that no restart was wanted.
    reports_.at("remote:p").authenticated("p", "Tablet p");
    reports_.at("remote:p").admitted();

    // Choosing the same value still runs the handler. The settings equal those noted at the last
    // restart, so the count stays at 2; the codec below differs from them and brings it to 3.
    pick("Quality", "Fast (50%)");
    EXPECT_EQ(sendersMadeFor("remote:p"), 2u) << "the same settings as the last restart";

    pick("Codec", "H.264");
    EXPECT_EQ(sendersMadeFor("remote:p"), 3u) << "the codec now differs from the last restart";
}

TEST_F(StreamingSettingsPageTest, AChangeWithoutSessionsRestartsNothingAndLeavesTheLedger) {
    defaults.setString("streamingMode", "custom");
    build();
    // The title and the stored word differ here: the choice shown as Latency is kept as
    // "preferLatency".
    pick("Streaming Priority", "Latency");
    EXPECT_EQ(defaults.string("streamingPriority", ""), "preferLatency");
    // The ledger notes the settings of a restart. With no session there was none, so it has to
    // stay empty although the setting itself was stored.
    EXPECT_FALSE(controller->streamingRestartLedger());
}

TEST_F(StreamingSettingsPageTest, TurningVideoOffKeepsTheSessionConnected) {
    build();
    auto session = connectPeer("p");
    ASSERT_TRUE(session);
    SettingsPage shown = page();
    row(shown, "Video Streaming")->toggled(false);
    EXPECT_FALSE(controller->settings().videoEnabled);
    // The same session object and a sender count of 1 together show that the change reached the
    // settings without a reconnect or a restart.
    EXPECT_EQ(controller->session("remote:p"), session);
    EXPECT_EQ(sendersMadeFor("remote:p"), 1u);
    EXPECT_FALSE(row(page(), "Video Streaming")->on);
}

TEST_F(StreamingSettingsPageTest, EachStreamShowsItsFiguresAndAPauseButtonByPhase) {
    // Balanced is stored so that the block has a rate other than the default to show: 10 Mbps
    // instead of 18.
    defaults.setString("quality", "balanced");
    defaults.setString("streamingMode", "custom");
    build();
    connectPeer("p");
    struct Case {
        CaptureLifecyclePhase phase;
        std::optional<std::string> button;
        std::optional<std::string> call;
    };
    // The steady phases offer one button, and recovering counts as running for this. While a pause
    // or a resume is still under way there is no button, so a second request cannot be made from
    // the page.
    for (const Case& c : std::vector<Case>{{CaptureLifecyclePhase::running, "Pause", "pause"},
                                           {CaptureLifecyclePhase::recovering, "Pause", "pause"},
                                           {CaptureLifecyclePhase::paused, "Resume", "resume"},
                                           {CaptureLifecyclePhase::pausing, std::nullopt, std::nullopt},
                                           {CaptureLifecyclePhase::resuming, std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(int(c.phase));
        reports_.at("remote:p").capturePhase(c.phase);
        SettingsPage shown = page();
        EXPECT_EQ(controls(shown, "Current Stream").front(), controller->activeDisplays().at(0).name) << "the block starts with the device";
        EXPECT_EQ(row(shown, "Bitrate")->value, "10 Mbps") << "the nominal rate of Balanced";
        EXPECT_EQ(row(shown, "Active Connection")->value, "Unknown");
        const SettingsRow* pause = row(shown, "Pause");
        const SettingsRow* resume = row(shown, "Resume");
        // Takes whichever of the two buttons is on the page, or null when there is neither. The
        // title is then compared with the case, so a wrong button fails as well as a missing one.
        const SettingsRow* button = pause ? pause : resume;
        EXPECT_EQ(button ? std::optional(button->title) : std::nullopt, c.button);
        // The phases without a button end here; going on would follow a null row and read a call
        // that the case does not have.
        if (!button) continue;
        auto& calls = callsOf("remote:p");
        // Drops what the sender was asked earlier, so the list compared below holds just the
        // effect of this press.
        calls.clear();
        button->press();
        EXPECT_EQ(calls, std::vector<std::string>{*c.call});
    }
}

TEST_F(StreamingSettingsPageTest, EachStreamShowsWhatItsSenderAndItsDeviceReported) {
    build();
    connectPeer("p");
    struct Case {
        const char* name;
        bool audio;
        int64_t width, height, fps;
        std::optional<int64_t> offset;
        bool preferences;
        std::vector<std::pair<std::string, std::string>> rows;  // the block's value rows after its name
    };
    // The rounds share one session, and the order matters. The offset of -40 is first sent without
    // preferences and shows nothing, then with them and shows as "-40 ms". The next round sends no
    // offset and must still show -40, which it has from the round before. An offset of 0 sent with
    // preferences then replaces it and reads "+0 ms".
    for (const Case& c : std::vector<Case>{
             {"nothing known yet", false, 0, 0, 0, std::nullopt, false, {{"Bitrate", "18 Mbps"}, {"Audio", "Off"}, {"Active Connection", "Unknown"}}},
             {"a running stream", true, 960, 540, 60, std::nullopt, false,
              {{"Stream Resolution", "960 \u00D7 540"}, {"Frame Rate", "60 fps"}, {"Bitrate", "18 Mbps"}, {"Audio", "On"}, {"Active Connection", "Unknown"}}},
             {"no width: no resolution", false, 0, 2048, 30, std::nullopt, false,
              {{"Frame Rate", "30 fps"}, {"Bitrate", "18 Mbps"}, {"Audio", "Off"}, {"Active Connection", "Unknown"}}},
             {"an offset without preferences shows no sync", false, 0, 0, 0, -40, false,
              {{"Bitrate", "18 Mbps"}, {"Audio", "Off"}, {"Active Connection", "Unknown"}}},
             {"a late offset", false, 0, 0, 0, -40, true,
              {{"Bitrate", "18 Mbps"}, {"Audio", "Off"}, {"A/V Sync", "-40 ms"}, {"Active Connection", "Unknown"}}},
             {"a hello without an offset keeps the last one", false, 0, 0, 0, std::nullopt, false,
              {{"Bitrate", "18 Mbps"}, {"Audio", "Off"}, {"A/V Sync", "-40 ms"}, {"Active Connection", "Unknown"}}},
             {"no offset reads +0", false, 0, 0, 0, 0, true,
              {{"Bitrate", "18 Mbps"}, {"Audio", "Off"}, {"A/V Sync", "+0 ms"}, {"Active Connection", "Unknown"}}},
         }) {
        SCOPED_TRACE(c.name);
        // Sent again in each round with all four values, so figures of an earlier round, such as
        // 960 by 540, do not linger in the next one.
        reports_.at("remote:p").mediaState(c.audio, c.width, c.height, c.fps);
        reports_.at("remote:p").receiverPreferences(c.offset, c.preferences);
        SettingsPage shown = page();
        const SettingsSection* block = section(shown, "Current Stream");
        ASSERT_TRUE(block);
        std::vector<std::pair<std::string, std::string>> values;
        // Starts at 1 because the first row names the device. Taking value rows alone leaves out
        // the buttons and captions, so the comparison covers the figures and their order.
        for (size_t i = 1; i < block->rows.size(); ++i)
            if (block->rows[i].kind == SettingsRow::Kind::value) values.emplace_back(block->rows[i].title, block->rows[i].value);
        EXPECT_EQ(values, c.rows);
        EXPECT_EQ(row(shown, "Audio Streaming")->value, c.audio ? "Streaming" : "Off") << "the Audio section follows every stream";
    }
}

TEST_F(StreamingSettingsPageTest, AudioStreamingIsOffWithoutSessionsAndStreamingWhileAnyStreamCarriesAudio) {
    build();
    EXPECT_EQ(row(page(), "Audio Streaming")->value, "Off");
    connectPeer("a");
    connectPeer("b");
    // One stream stays silent during the whole test while the other turns its audio on and off.
    // The row must follow the second one, so it cannot be reading just the first session.
    reports_.at("remote:a").mediaState(false, 0, 0, 0);
    reports_.at("remote:b").mediaState(true, 0, 0, 0);
    EXPECT_EQ(row(page(), "Audio Streaming")->value, "Streaming");
    reports_.at("remote:b").mediaState(false, 0, 0, 0);
    EXPECT_EQ(row(page(), "Audio Streaming")->value, "Off");
}

TEST_F(StreamingSettingsPageTest, TheUsageRowsReadTheSessionsMonitorAtTheGivenUptime) {
    // Set before build(), which is when the controller gets its services. The replacement still
    // fills the fixture's made_ and reports_, so that connecting a peer works as with the usual
    // sender; the difference is the kind of sender returned.
    moreServices = [this](SenderController::Services& services) {
        services.makeSender = [this](const NewSenderSession& made, SenderHandlers handlers) -> std::shared_ptr<SessionSender> {
            made_.push_back(made);
            // The handlers are moved into the map under the session's ID, where the tests find
            // them to play what a sender would report.
            reports_[made.sessionID] = SenderReportsOf{std::move(handlers)};
            return std::make_shared<MonitoredSender>(calls[made.sessionID], monitor);
        };
    };
    build();
    connectPeer("p");
    // 2,500,000 bytes are 20,000,000 bits. Noted at 10 seconds and read at 12, they average 10
    // Mbit/s over those 2 seconds, and the sum reads as 2.5 MB in decimal units.
    monitor.addPayload(2'500'000, 10.0);
    SettingsPage before = page(12.0);
    EXPECT_EQ(row(before, "Video Data Sent")->value, "2.5 MB \u00b7 10.0 Mbit/s average");
    EXPECT_FALSE(row(before, "Operating Point")) << "a monitor without a plan";

    // The row is made from the plan's three values: a raster scale of 0.75 reads as 75%,
    // 12,000,000 bits a second as 12 Mbit/s, and the cap as "up to 60 fps".
    monitor.notePlan(AdaptiveStreamingPlan{.rasterScale = 0.75, .bitrate = 12'000'000, .fpsCap = 60},
                     NetworkCost::DataPolicy::normal, std::nullopt);
    SettingsPage after = page(12.0);
    EXPECT_EQ(row(after, "Operating Point")->value, "Adaptive: 75% \u00b7 12 Mbit/s \u00b7 up to 60 fps");
}

}  // namespace
}  // namespace velkora::testing
