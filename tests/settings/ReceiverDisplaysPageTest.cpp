// The receiver's Displays page: which controls the sender's version and state unlock, what a pending
// request shows, and what each choice asks of the sender.
#include <gtest/gtest.h>

#include "PageReading.h"
#include "settings/receiver/ReceiverDisplaysPage.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using testing::choiceTitles;
using testing::MemoryDefaults;
using testing::pageRow;
using testing::pageSection;

// Stands in for the receiver behind the page. Every request goes into one list of strings, so a
// test can compare the order of different kinds of request as well as their content.
struct RecordingDisplaysHost final : ReceiverDisplaysHost {
    std::vector<std::string> calls;
    std::vector<ExtendDisplayShapePreference> shapes;
    void sendVideoRequest(bool on) override { calls.push_back(on ? "video on" : "video off"); }
    void requestDisplayMode(ReceiverDisplayMode mode) override { calls.push_back("mode " + std::string(rawValue(mode))); }
    void dismissModeRefusal() override { calls.push_back("dismiss"); }
    void requestMirrorDisplay(const std::optional<std::string>& uuid) override {
        // A request without a uuid leaves the pick to the sender and is recorded as "mirror auto".
        calls.push_back("mirror " + uuid.value_or("auto"));
    }
    void requestExtendShape(const ExtendDisplayShapePreference& preference) override {
        calls.push_back("shape");
        // The string above says only that a shape was requested; the whole preference is kept here
        // so that each field can be compared.
        shapes.push_back(preference);
    }
    void showVideoWindow() override { calls.push_back("show window"); }
    // With what the setting holds when the window is told.
    void openInFullScreenChanged(bool on) override {
        // The fallback is the opposite of the new value, so a key that isn't stored can't pass for
        // a stored one. With on true and no key, boolean returns false, which differs from on and
        // is recorded as "not stored".
        const bool stored = settings && settings->boolean("receiverFullscreen", !on) == on;
        calls.push_back(std::string(on ? "full screen on" : "full screen off") + (stored ? ", stored" : ", not stored"));
    }
    // Points at the defaults the page writes to. While it is null, each full screen change is
    // recorded as "not stored".
    const UserDefaults* settings = nullptr;
};

// A connected sender with a confirmed mode and nothing pending. The default version 23 lies above
// every threshold tested below, so a test that isn't about versions finds the controls unlocked by
// version.
ReceiverDisplaysFacts connectedIn(ReceiverDisplayMode mode, int version = 23) {
    ReceiverDisplaysFacts facts;
    facts.connected = true;
    facts.senderProtocolVersion = version;
    facts.confirmedDisplayMode = mode;
    return facts;
}

// Both displays are reported in either case. Without a selection the sender picks for itself; a
// uuid outside the list, such as "uuid-gone", stands for a display that has since disappeared.
MirrorDisplayStateUpdate twoDisplays(std::optional<std::string> selected) {
    MirrorDisplayStateUpdate state;
    state.selectedUUID = std::move(selected);
    state.displays = {{"uuid-a", "Built-in", true}, {"uuid-b", "Studio"}};
    return state;
}

// Keeps the built page in a member, so that rows found in it stay valid after page() returns. The
// next page() call overwrites that member: a reference from an earlier call then shows the new
// page, and row pointers taken before it must not be used again.
class ReceiverDisplaysPageTest : public ::testing::Test {
protected:
    // The host reads the same defaults the page stores into, which lets it tell whether a change
    // was stored before it was notified.
    ReceiverDisplaysPageTest() { host.settings = &defaults; }
    const SettingsPage& page(const ReceiverDisplaysFacts& facts) {
        shown = receiverDisplaysPage(facts, defaults, host);
        return shown;
    }
    MemoryDefaults defaults;
    RecordingDisplaysHost host;
    SettingsPage shown;
};

TEST_F(ReceiverDisplaysPageTest, TheSendersVersionUnlocksEachControl) {
    using M = ReceiverDisplayMode;
    struct Case {
        const char* name;
        M mode;
        int version;
        bool modeEnabled;
        bool videoEnabled;
        bool mirrorSection;
        bool extendSection;
    };
    // The versions sit on both sides of each threshold: the mode unlocks between 6 and 7, video
    // between 8 and 9, the Mirror section between 12 and 13, and the Extend Shape section between
    // 13 and 14. The last two also depend on the mode: version 13 has a Mirror section while
    // mirroring but neither section while extending.
    const Case cases[] = {
        {"6", M::mirror, 6, false, false, false, false},   {"7", M::mirror, 7, true, false, false, false},
        {"8", M::mirror, 8, true, false, false, false},    {"9", M::mirror, 9, true, true, false, false},
        {"12", M::mirror, 12, true, true, false, false},   {"13 mirroring", M::mirror, 13, true, true, true, false},
        {"13 extending", M::extend, 13, true, true, false, false}, {"14 extending", M::extend, 14, true, true, false, true},
    };
    for (const auto& c : cases) {
        const auto& built = page(connectedIn(c.mode, c.version));
        // A locked control stays on the page and is only disabled, so these two rows must be found
        // for every version. The sections below are left out altogether instead.
        EXPECT_EQ(pageRow(built, "Display Mode")->enabled, c.modeEnabled) << c.name;
        EXPECT_EQ(pageRow(built, "Video")->enabled, c.videoEnabled) << c.name;
        EXPECT_EQ(pageSection(built, "Mirror") != nullptr, c.mirrorSection) << c.name;
        EXPECT_EQ(pageSection(built, "Extend Shape") != nullptr, c.extendSection) << c.name;
    }
}

TEST_F(ReceiverDisplaysPageTest, NotConnectedEverythingWaitsAndIsLocked) {
    ReceiverDisplaysFacts facts;
    const auto& built = page(facts);
    EXPECT_EQ(pageRow(built, "Display Mode")->value, "Unavailable");
    EXPECT_FALSE(pageRow(built, "Video")->enabled);
    // This choice belongs to the receiver alone, so it can be changed without a connection.
    EXPECT_TRUE(pageRow(built, "Open in Full Screen")->enabled);
    EXPECT_TRUE(pageRow(built, "Open in Full Screen")->on) << "full screen without a stored choice";
    EXPECT_EQ(pageRow(built, "Show Window"), nullptr);

    // Connected, but with no mode confirmed yet: the row now says what it is waiting for.
    facts.connected = true;
    EXPECT_EQ(pageRow(page(facts), "Display Mode")->value, "Waiting for the other computer");
}

TEST_F(ReceiverDisplaysPageTest, APendingModeShowsTheRequestLockedWithItsProgress) {
    auto facts = connectedIn(ReceiverDisplayMode::mirror);
    // Mirror is confirmed and Extend is requested, so the two disagree and the row must pick one
    // to show.
    facts.pendingDisplayMode = ReceiverDisplayMode::extend;
    const auto& built = page(facts);
    const auto* mode = pageRow(built, "Display Mode");
    EXPECT_EQ(choiceTitles(*mode), (std::vector<std::string>{"Mirror", "Extend"}));
    // Index 1 is Extend, the requested mode, not the confirmed Mirror at index 0.
    EXPECT_EQ(mode->chosen, 1u);
    EXPECT_FALSE(mode->enabled);
    EXPECT_NE(pageRow(built, "Switching to Extend…"), nullptr);

    // With the request gone the row unlocks again, and the sender's video being off now decides
    // which single choices are available.
    facts.pendingDisplayMode.reset();
    facts.sender.videoEnabled = false;
    const auto& videoOff = page(facts);
    EXPECT_TRUE(pageRow(videoOff, "Display Mode")->choices[0].enabled);
    EXPECT_FALSE(pageRow(videoOff, "Display Mode")->choices[1].enabled) << "Extend needs video";
    // The callback is called directly, so the disabled choice doesn't hold the request back; this
    // checks only what index 1 asks for.
    pageRow(videoOff, "Display Mode")->chose(1);
    pageRow(videoOff, "Video")->toggled(true);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"mode extend", "video on"}));
}

TEST_F(ReceiverDisplaysPageTest, AMirrorRefusedWhileExtendingIsExplainedUntilDismissed) {
    auto facts = connectedIn(ReceiverDisplayMode::extend);
    facts.sender.mirrorRejectedWhileExtending = true;
    const auto& built = page(facts);
    EXPECT_NE(pageRow(built, "Mirror needs an active physical display on the other computer. It stays on Extend."), nullptr);
    // Dismissing is passed to the host and sends no mode request along with it.
    pageRow(built, "Dismiss")->press();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dismiss"}));
}

TEST_F(ReceiverDisplaysPageTest, ExtendRefusedForNoDisplayIsExplainedUntilDismissed) {
    auto facts = connectedIn(ReceiverDisplayMode::mirror);
    // The opposite case to the test above: the mode is already back on Mirror, and the flag
    // explains why Extend didn't happen.
    facts.sender.extendRefusedForNoDisplay = true;
    const auto& built = page(facts);
    EXPECT_NE(pageRow(built, "The other computer could not add a display for this one, so it shows its own screen (Mirror) instead."),
              nullptr);
    pageRow(built, "Dismiss")->press();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dismiss"}));
}

// Index 1 of the Mirror Display row is the manual choice, which has to name a display. It takes
// the sender's selection if there is one, otherwise the first reported display: no selection gives
// uuid-a, a selection of uuid-b gives uuid-b.
TEST_F(ReceiverDisplaysPageTest, ManualAsksForTheSendersPickOrItsFirstDisplayAndNothingWithoutDisplays) {
    struct Case {
        const char* name;
        std::optional<MirrorDisplayStateUpdate> state;
        std::vector<std::string> sent;
    };
    // A report with an empty list, as opposed to no report at all; neither has a display to name,
    // so nothing is sent.
    MirrorDisplayStateUpdate none;
    const Case cases[] = {
        {"displays, no selection", twoDisplays(std::nullopt), {"mirror uuid-a"}},
        {"a selection", twoDisplays("uuid-b"), {"mirror uuid-b"}},
        {"no displays", none, {}},
        {"no state", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // The host is shared by all cases, so the calls of the one before are dropped first.
        host.calls.clear();
        auto facts = connectedIn(ReceiverDisplayMode::mirror);
        facts.mirrorDisplays = c.state;
        pageRow(page(facts), "Mirror Display")->chose(1);
        EXPECT_EQ(host.calls, c.sent) << c.name;
    }
    host.calls.clear();
    auto facts = connectedIn(ReceiverDisplayMode::mirror);
    facts.mirrorDisplays = twoDisplays("uuid-b");
    // Index 0 returns the pick to the sender, so the current selection of uuid-b is not sent
    // along.
    pageRow(page(facts), "Mirror Display")->chose(0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"mirror auto"}));
}

TEST_F(ReceiverDisplaysPageTest, TheReportedDisplaysAreListedWithTheSelectionMarked) {
    auto facts = connectedIn(ReceiverDisplayMode::mirror);
    facts.mirrorDisplays = twoDisplays("uuid-b");
    const auto& built = page(facts);
    EXPECT_EQ(pageRow(built, "Mirror Display")->chosen, 1u);
    EXPECT_EQ(pageRow(built, "Built-in (Main)")->value, "");
    EXPECT_EQ(pageRow(built, "Studio")->value, "\u2713");
    EXPECT_EQ(pageRow(built, "Selected display unavailable"), nullptr);
    // Pressing a listed display asks for it by uuid, although the row shows only its name.
    pageRow(built, "Built-in (Main)")->press();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"mirror uuid-a"}));

    // The selection matches neither reported display, so no row gets the check mark and a warning
    // row takes its place.
    facts.mirrorDisplays = twoDisplays("uuid-gone");
    const auto& gone = page(facts);
    EXPECT_EQ(pageRow(gone, "Studio")->value, "");
    ASSERT_NE(pageRow(gone, "Selected display unavailable"), nullptr);
    EXPECT_TRUE(pageRow(gone, "Selected display unavailable")->warning);

    // The selection is needed here: without one the section holds a single row, as checked below,
    // and there would be no place for this message.
    facts.mirrorDisplays = MirrorDisplayStateUpdate{"uuid-a", {}};
    EXPECT_NE(pageRow(page(facts), "No displays reported."), nullptr);
    facts.mirrorDisplays = twoDisplays(std::nullopt);
    const auto& automatic = page(facts);
    EXPECT_EQ(pageRow(automatic, "Mirror Display")->chosen, 0u);
    EXPECT_EQ(pageSection(automatic, "Mirror")->rows.size(), 1u) << "the sender picks: no list";
    // With no report from the sender there is nothing to choose from, so the row is locked.
    facts.mirrorDisplays.reset();
    EXPECT_FALSE(pageRow(page(facts), "Mirror Display")->enabled);
}

TEST_F(ReceiverDisplaysPageTest, ExtendControlsReplaceOneFieldOfTheShownShape) {
    auto facts = connectedIn(ReceiverDisplayMode::extend);
    // No shape has been confirmed yet, so there is none for the controls to start from.
    EXPECT_EQ(pageRow(page(facts), "Shape")->value, "Waiting for the other computer");
    facts.confirmedExtendShape = ExtendDisplayShapePreference{ExtendDisplayShape::automatic, true, ExtendDesktopSize::larger};
    // Display Scaling appears only while this is set; the second half of the test clears it and
    // the row is gone.
    facts.senderReportsDesktopSize = true;
    const auto& built = page(facts);
    EXPECT_EQ(choiceTitles(*pageRow(built, "Shape")),
              (std::vector<std::string>{"Automatic", "16:10", "16:9", "3:2", "4:3", "5:4", "21:9", "32:9", "1:1"}));
    EXPECT_EQ(choiceTitles(*pageRow(built, "Display Scaling")), (std::vector<std::string>{"Default", "Larger Text", "Largest Text"}));
    EXPECT_EQ(pageRow(built, "Display Scaling")->chosen, 1u);
    // The facts don't change between these three calls, so each request starts from the confirmed
    // shape and not from the request before it. The third therefore carries automatic again,
    // although the first asked for 16:9, index 2 in the list.
    pageRow(built, "Shape")->chose(2);
    pageRow(built, "Use Full Display")->toggled(false);
    pageRow(built, "Display Scaling")->chose(2);
    ASSERT_EQ(host.shapes.size(), 3u);
    EXPECT_EQ(host.shapes[0], (ExtendDisplayShapePreference{ExtendDisplayShape::r16x9, true, ExtendDesktopSize::larger}));
    EXPECT_EQ(host.shapes[1], (ExtendDisplayShapePreference{ExtendDisplayShape::automatic, false, ExtendDesktopSize::larger}));
    EXPECT_EQ(host.shapes[2], (ExtendDisplayShapePreference{ExtendDisplayShape::automatic, true, ExtendDesktopSize::largest}));

    // A pending shape is shown, locked, with its progress; a fixed ratio hides Use Full Display.
    facts.pendingExtendShape = ExtendDisplayShapePreference{ExtendDisplayShape::r4x3, false, ExtendDesktopSize::larger};
    // Cleared so that the missing Display Scaling row below has its own cause, apart from the
    // pending shape.
    facts.senderReportsDesktopSize = false;
    const auto& pending = page(facts);
    // Index 4 is 4:3, the pending shape; the confirmed one, Automatic, would be index 0.
    EXPECT_EQ(pageRow(pending, "Shape")->chosen, 4u);
    EXPECT_FALSE(pageRow(pending, "Shape")->enabled);
    EXPECT_EQ(pageRow(pending, "Use Full Display"), nullptr);
    EXPECT_EQ(pageRow(pending, "Display Scaling"), nullptr);
    EXPECT_NE(pageRow(pending, "Updating Extend shape…"), nullptr);
}

TEST_F(ReceiverDisplaysPageTest, TheVideoWindowSectionStoresFullScreenForTheOpenWindowTooAndBringsTheWindowBack) {
    auto facts = connectedIn(ReceiverDisplayMode::mirror);
    // Streaming is what brings up the Show Window button, which the unconnected page above doesn't
    // have.
    facts.streaming = true;
    const auto& built = page(facts);
    pageRow(built, "Open in Full Screen")->toggled(false);
    // The fallback is the opposite of the expected value, so the check fails if nothing was
    // stored. The same is done with false after switching back on.
    EXPECT_FALSE(defaults.boolean("receiverFullscreen", true));
    EXPECT_FALSE(pageRow(page(facts), "Open in Full Screen")->on);
    // The page is built again for each step, so the switch starts from the value just stored.
    pageRow(page(facts), "Open in Full Screen")->toggled(true);
    EXPECT_TRUE(defaults.boolean("receiverFullscreen", false));
    pageRow(page(facts), "Show Window")->press();
    // Each change is stored before the open window is told, so the window's own record of it stores the same.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"full screen off, stored", "full screen on, stored", "show window"}));
}

}  // namespace
}  // namespace velkora
