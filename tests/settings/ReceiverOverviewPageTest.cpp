// The receiver's Overview page: the status it shows in each phase, the buttons each state offers, the
// instructions while no sender is connected and the stream's parameters while one is.
#include <gtest/gtest.h>

#include "PageReading.h"
#include "settings/receiver/ReceiverOverviewPage.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using testing::MemoryDefaults;
using testing::pageRow;
using testing::pageSection;

struct RecordingOverviewHost final : ReceiverOverviewHost {
    std::vector<std::string> calls;
    void showVideoWindow() override { calls.push_back("show window"); }
    void reconnect() override { calls.push_back("reconnect"); }
    void disconnect() override { calls.push_back("disconnect"); }
    void setAutoReconnectEnabled(bool on) override { calls.push_back(on ? "auto on" : "auto off"); }
    void openDisplays() override { calls.push_back("displays"); }
    void openDevices() override { calls.push_back("devices"); }
    void pageSettingChanged() override { calls.push_back("redraw"); }
};

class ReceiverOverviewPageTest : public ::testing::Test {
protected:
    const SettingsPage& page(const ReceiverOverviewFacts& facts, std::optional<std::vector<SettingsRow>> computers = std::nullopt) {
        shown = receiverOverviewPage(facts, defaults, host, std::move(computers));
        return shown;
    }
    std::vector<std::string> buttons(const SettingsPage& built) {
        std::vector<std::string> titles;
        for (const auto& row : pageSection(built, "Status")->rows)
            if (row.kind == SettingsRow::Kind::button) titles.push_back(row.title);
        return titles;
    }

    MemoryDefaults defaults;
    RecordingOverviewHost host;
    SettingsPage shown;
};

ReceiverOverviewFacts connectedOverview() {
    ReceiverOverviewFacts facts;
    facts.connected = true;
    facts.phase = ReceiverSessionPhase::connected;
    facts.statusTitle = {"Connected", ReceiverStatusTitle::Tint::green};
    facts.sessionStatus = "Connected";
    return facts;
}

TEST_F(ReceiverOverviewPageTest, EachStateOffersItsButtons) {
    struct Case {
        const char* name;
        bool connected;
        bool streaming;
        ReceiverSessionPhase phase;
        std::vector<std::string> buttons;
        std::string connection;
    };
    using P = ReceiverSessionPhase;
    const Case cases[] = {
        {"waiting", false, false, P::disconnected, {}, "Not Connected"},
        {"reconnecting", false, false, P::reconnecting, {}, "Connecting…"},
        {"reconnecting with the picture still up", false, true, P::reconnecting, {"Show Window", "Open Displays…"}, "Connecting…"},
        {"connection lost", false, false, P::reconnectFailed, {"Reconnect", "Open Displays…"}, "Not Connected"},
        {"the sender left", false, false, P::peerDisconnected, {"Reconnect", "Open Displays…"}, "Not Connected"},
        {"connected, no picture yet", true, false, P::connected, {"Disconnect", "Open Displays…"}, "Unknown"},
        {"streaming", true, true, P::connected, {"Show Window", "Disconnect", "Open Displays…"}, "Unknown"},
    };
    for (const auto& c : cases) {
        ReceiverOverviewFacts facts;
        facts.connected = c.connected;
        facts.streaming = c.streaming;
        facts.phase = c.phase;
        const auto& built = page(facts);
        EXPECT_EQ(buttons(built), c.buttons) << c.name;
        EXPECT_EQ(pageRow(built, "Active Connection")->value, c.connection) << c.name;
    }
}

TEST_F(ReceiverOverviewPageTest, TheButtonsAndSwitchReachTheirActions) {
    auto facts = connectedOverview();
    facts.streaming = true;
    facts.autoReconnectEnabled = true;
    const auto& built = page(facts);
    EXPECT_TRUE(pageRow(built, "Auto-Reconnect")->on);
    for (const char* title : {"Show Window", "Disconnect", "Open Displays…"}) pageRow(built, title)->press();
    pageRow(built, "Auto-Reconnect")->toggled(false);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show window", "disconnect", "displays", "auto off"}));
}

TEST_F(ReceiverOverviewPageTest, TheStatusShowsTheTitleWithItsLightAndTheSessionsLineOnlyWhenItDiffers) {
    ReceiverOverviewFacts facts;
    facts.statusTitle = {"Connection Lost", ReceiverStatusTitle::Tint::red};
    facts.sessionStatus = "Connection Lost";
    facts.serviceName = "Den";
    const auto& same = page(facts);
    const auto& status = *pageSection(same, "Status");
    EXPECT_EQ(status.rows[0].title, "Connection Lost");
    EXPECT_EQ(status.rows[0].dot, SettingsRow::Dot::red);
    EXPECT_EQ(status.rows[1].title, "Active Connection");
    EXPECT_NE(pageRow(same, "Appears as \u201CDen\u201D"), nullptr);

    facts.sessionStatus = "Connection lost";
    EXPECT_NE(pageRow(page(facts), "Connection lost"), nullptr);
    facts.peerSignalMessage = "Update Velkora on the other computer.";
    const auto* warning = pageRow(page(facts), "Update Velkora on the other computer.");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->warning);
}

TEST_F(ReceiverOverviewPageTest, AKnownRouteIsExplained) {
    auto facts = connectedOverview();
    facts.connectionPath = ConnectionPathDescription{ConnectionRoute::lan, false};
    const auto& built = page(facts);
    EXPECT_EQ(pageRow(built, "Active Connection")->value, "LAN");
    EXPECT_NE(pageRow(built, "The local network (Wi-Fi or Ethernet)."), nullptr);
}

TEST_F(ReceiverOverviewPageTest, HowToConnectStartsClosedAndStaysAsItWasLeft) {
    const auto& fresh = page({});
    ASSERT_NE(pageRow(fresh, "How to Connect"), nullptr);
    EXPECT_FALSE(pageRow(fresh, "How to Connect")->on);
    EXPECT_EQ(pageSection(fresh, "Current Stream"), nullptr);
    const size_t closedRows = fresh.sections[2].rows.size();
    pageRow(fresh, "How to Connect")->toggled(true);
    EXPECT_TRUE(defaults.boolean("overview.connectionInstructionsExpanded", false));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"redraw"}));
    const auto& open = page({});
    EXPECT_TRUE(pageRow(open, "How to Connect")->on);
    EXPECT_GT(open.sections[2].rows.size(), closedRows);
    // Connected: no instructions at all.
    EXPECT_EQ(pageRow(page(connectedOverview()), "How to Connect"), nullptr);
}

// The computers the window's Devices page lists are shown while no sender is connected, closed by Open
// Devices…; the instructions lead there too. Without a Devices page neither is offered.
TEST_F(ReceiverOverviewPageTest, TheComputersAndTheWayToTheDevicesPageShowWhileNotConnected) {
    defaults.setBool("overview.connectionInstructionsExpanded", true);
    const SettingsRow studio{.kind = SettingsRow::Kind::value, .title = "Studio", .value = "Paired \u00B7 Nearby"};
    struct Case {
        const char* name;
        bool connected;
        std::optional<std::vector<SettingsRow>> computers;
        std::vector<std::string> listed;  // the Computers section's rows; empty: no section
        int openDevices;                  // "Open Devices…" buttons on the page
    };
    const Case cases[] = {
        {"a paired computer", false, std::vector{studio}, {"Studio", "Open Devices\u2026"}, 2},
        {"nothing to list", false, std::vector<SettingsRow>{}, {}, 1},
        {"no Devices page", false, std::nullopt, {}, 0},
        {"connected", true, std::vector{studio}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = c.connected ? connectedOverview() : ReceiverOverviewFacts{};
        const auto& built = page(facts, c.computers);
        std::vector<std::string> listed;
        if (auto* section = pageSection(built, "Computers"))
            for (const auto& row : section->rows) listed.push_back(row.title);
        EXPECT_EQ(listed, c.listed);
        int buttons = 0;
        for (const auto& section : built.sections)
            for (const auto& row : section.rows)
                if (row.kind == SettingsRow::Kind::button && row.title == "Open Devices\u2026") {
                    ++buttons;
                    row.press();
                }
        EXPECT_EQ(buttons, c.openDevices);
    }
    EXPECT_EQ(host.calls, (std::vector<std::string>{"devices", "devices", "devices"}));
}

// While the sender offers clipboard sync, the Clipboard section says where it stands, for how long the
// sender's owner allowed it, the sender's own clipboard access, a copy being received and the files
// waiting on the sender.
TEST_F(ReceiverOverviewPageTest, TheClipboardSectionShowsTheClientsStateWhileTheSenderOffersIt) {
    using S = ClipboardModel::SenderState;
    using Rows = std::vector<std::pair<std::string, std::string>>;  // title, value
    struct Case {
        const char* name;
        ReceiverClipboardFacts clipboard;
        Rows rows;  // empty: no section
    };
    const Case cases[] = {
        {"no sender offering it", {S::unavailable, false, "allowed", std::nullopt, {}}, {}},
        {"asking its owner", {S::asking, false, "allowed", std::nullopt, {}},
         {{"Clipboard Sync", "Waiting for the other computer's owner"}, {"Clipboard Access on the Other Computer", "Allowed"}}},
        {"allowed for good, a copy on its way",
         {S::ready, true, "ask", ClipboardModel::Progress{1'500'000, 6'000'000}, {}},
         {{"Clipboard Sync", "On"},
          {"Allowed", "Always"},
          {"Clipboard Access on the Other Computer", "Asks First"},
          {"Receiving a copy: 1.5 MB of 6 MB", ""}}},
        {"files waiting", {S::ready, false, "denied", std::nullopt, {"report.txt", "Photos"}},
         {{"Clipboard Sync", "On"},
          {"Allowed", "For This Connection"},
          {"Clipboard Access on the Other Computer", "Denied"},
          {"Files on the Other Computer", "report.txt, Photos"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = connectedOverview();
        facts.clipboard = c.clipboard;
        const auto& built = page(facts);
        Rows rows;
        if (auto* section = pageSection(built, "Clipboard"))
            for (const auto& row : section->rows) rows.emplace_back(row.title, row.value);
        EXPECT_EQ(rows, c.rows);
    }
    auto facts = connectedOverview();
    facts.clipboard = ReceiverClipboardFacts{S::ready, true, "allowed", ClipboardModel::Progress{1'500'000, 6'000'000}, {}};
    const SettingsRow* bar = pageRow(page(facts), "Receiving a copy: 1.5 MB of 6 MB");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->kind, SettingsRow::Kind::progress);
    EXPECT_EQ(bar->number * 4, bar->range.maximum);
}

TEST_F(ReceiverOverviewPageTest, TheCurrentStreamShowsTheSendersReportsWhileConnected) {
    auto facts = connectedOverview();
    facts.sendingName = "Studio";
    facts.sender.videoSize = {960, 540};
    facts.fps = 30;
    facts.sender.videoEnabled = true;
    facts.confirmedDisplayMode = ReceiverDisplayMode::mirror;
    facts.sender.streamingProfile = "efficiency";
    facts.sender.activeStreamCodec = "hevc";
    facts.audioPlaying = true;
    const auto& built = page(facts);
    const auto* stream = pageSection(built, "Current Stream");
    ASSERT_NE(stream, nullptr);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : stream->rows) rows.emplace_back(row.title, row.value);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"Sending Computer", "Studio"},
                                                                      {"Resolution", "960 × 540"},
                                                                      {"Frame Rate", "30 fps"},
                                                                      {"Video", "On"},
                                                                      {"Display Mode", "Mirror"},
                                                                      {"Streaming Profile", "Efficiency"},
                                                                      {"Codec", "HEVC"},
                                                                      {"Audio", "Playing"}}));

    // No size, no mode confirmed, an unpaired sender: those rows go; the others stay.
    facts.sendingName.reset();
    facts.sender.videoSize = {0, 0};
    facts.confirmedDisplayMode.reset();
    facts.sender.videoEnabled = false;
    facts.audioPlaying = false;
    facts.sender.activeStreamCodec.reset();
    const auto& bare = page(facts);
    rows.clear();
    for (const auto& row : pageSection(bare, "Current Stream")->rows) rows.emplace_back(row.title, row.value);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Video", "Off"}, {"Streaming Profile", "Efficiency"}, {"Codec", "H.264"}, {"Audio", "Off"}}));
    facts.sender.videoSize = {0, 1080};
    EXPECT_EQ(pageRow(page(facts), "Resolution")->value, "0 × 1080");
}

TEST_F(ReceiverOverviewPageTest, TheDisplayModeIsTheModeTheSessionIsIn) {
    auto facts = connectedOverview();
    const struct {
        const char* name;
        std::optional<ReceiverDisplayMode> confirmed;
        bool windowMode;
        std::optional<std::string> shown;
    } cases[] = {
        {"mirror", ReceiverDisplayMode::mirror, false, "Mirror"},
        {"extend", ReceiverDisplayMode::extend, false, "Extend"},
        {"windows after mirror", ReceiverDisplayMode::mirror, true, "Windows"},
        {"windows after extend", ReceiverDisplayMode::extend, true, "Windows"},
        {"windows before any mode", std::nullopt, true, "Windows"},
        {"nothing confirmed", std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        facts.confirmedDisplayMode = c.confirmed;
        facts.sender.windowModeActive = c.windowMode;
        const SettingsRow* row = pageRow(page(facts), "Display Mode");
        EXPECT_EQ(row ? std::optional(row->value) : std::nullopt, c.shown) << c.name;
    }
}

}  // namespace
}  // namespace velkora
