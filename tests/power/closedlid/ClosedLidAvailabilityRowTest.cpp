// The closed-lid settings row over a stand-in owner that runs changes on a real model when the test lets
// them finish: what the row shows in each state, where its clicks go, and which notices it announces.
#include <gtest/gtest.h>

#include "power/ClosedLidAvailabilityRow.h"
#include "support/ScriptedSleepSetting.h"

namespace velkora::testing {
namespace {

// Drives the row through an owner that parks a started change in running until finish() carries it
// out, so a test can look at the row in the middle of an administrator request. The row reads the
// copies in state and notice, which take the model's values when publish() runs. Refreshing,
// asking and dismissing act on the model at once and are refused while a change runs. Tests
// arrange the scripted setting, call row.shown(), click, call finish() for a queued change, then
// compare the labels and prompts collected.
struct RowOwner final : ClosedLidAvailabilityRow::Host, ClosedLidStandIn {
    RowOwner() : model(parts([this] { return utilities; })) {}
    ClosedLidState closedLidState() const override { return state; }
    const std::optional<ClosedLidNotice>& closedLidNotice() const override { return notice; }
    bool closedLidPreventedSleepBeforeAction() const override { return before; }
    void refreshClosedLidState() override {
        ++refreshes;
        if (running) return;
        model.refresh();
        publish();
    }
    void runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)> action) override {
        if (running) return;
        labels.push_back(label);
        // Taken from the old state, so it has to come before the next line overwrites that with
        // authorizing; the toggle shows this value while the change waits.
        before = state == ClosedLidState::onByDROX || state == ClosedLidState::onExternally;
        state = ClosedLidState::authorizing;
        notice.reset();
        running = std::move(action);
    }
    void askExternalRestore() override {
        if (running) return;
        model.refresh();
        // The question is put up only if a fresh read still finds sleep turned off by someone
        // else; nothing is written until a click confirms it.
        if (model.state() == ClosedLidState::onExternally) model.setNotice(ClosedLidNotice::of(ClosedLidNotice::Kind::confirmExternalRestore));
        publish();
    }
    void dismissClosedLidNotice() override {
        if (running) return;
        model.setNotice(std::nullopt);
        publish();
    }
    // The running change ends.
    void finish() {
        // Empties running before the action is called, so a further finish() finds nothing to run
        // and just publishes.
        auto action = std::exchange(running, nullptr);
        if (action) action(model);
        publish();
    }
    void publish() {
        state = model.state();
        notice = model.notice();
    }

    // Declared before model, whose constructor is handed a lambda over it; the lambda reads the
    // list when called, so a test may fill it later.
    std::vector<std::string> utilities;
    ClosedLidAvailabilityModel model;
    ClosedLidState state = ClosedLidState::unknown;
    std::optional<ClosedLidNotice> notice;
    bool before = false;
    std::function<void(ClosedLidAvailabilityModel&)> running;
    std::vector<std::string> labels;
    int refreshes = 0;
};

TEST(ClosedLidAvailabilityRow, ShowsEachState) {
    using Dot = ClosedLidAvailabilityRow::Dot;
    struct Case {
        const char* name;
        std::function<void(RowOwner&)> arrange;
        Dot dot;
        bool toggle, on, enabled;
        const char* value;
        std::optional<std::string> button;
        bool tellsOfSuspend;  // the hold this program takes blocks the owner's own Suspend too: the row says so
    };
    // The four arrangements are sleep on, off with a record of this program, off without one, and
    // unreadable; the dot follows as dimmed, green, blue and orange. The toggle is on in both off
    // cases but can be moved only where this program turned sleep off.
    const std::vector<Case> cases = {
        {"sleep works", [](RowOwner&) {}, Dot::dimmed, true, false, true, "Off, normal sleep", std::nullopt, true},
        {"turned off here", [](RowOwner& o) { o.ownSleepOff(); }, Dot::green, true, true, true, "On, turned on by Velkora", std::nullopt, true},
        {"turned off elsewhere", [](RowOwner& o) { o.setting->disabled = true; }, Dot::blue, true, true, false, "On, set outside Velkora",
         "Turn Sleep Back On\u2026", false},
        {"cannot be read", [](RowOwner& o) { o.setting->disabled.reset(); }, Dot::orange, false, false, true, "Sleep setting unavailable",
         "Check Again", false},
    };
    for (const auto& c : cases) {
        RowOwner owner;
        // The setting is changed before shown(), whose refresh carries it through the model into
        // what the row reads.
        c.arrange(owner);
        ClosedLidAvailabilityRow row(owner);
        row.shown();
        EXPECT_EQ(row.dot(), c.dot) << c.name;
        EXPECT_EQ(row.showsToggle(), c.toggle) << c.name;
        EXPECT_EQ(row.toggleOn(), c.on) << c.name;
        EXPECT_EQ(row.toggleEnabled(), c.enabled) << c.name;
        EXPECT_EQ(row.accessibilityValue(), c.value) << c.name;
        EXPECT_EQ(row.descriptionButton(), c.button) << c.name;
        EXPECT_FALSE(row.description().empty()) << c.name;
        if (c.tellsOfSuspend) EXPECT_NE(row.description().find("Suspend"), std::string::npos) << c.name;
    }
}

TEST(ClosedLidAvailabilityRow, TurningOnWaitsForTheAdministratorWithTheOldValue) {
    RowOwner owner;
    ClosedLidAvailabilityRow row(owner);
    row.shown();
    row.setToggle(true);
    EXPECT_EQ(owner.labels, std::vector<std::string>{"enable"});
    EXPECT_TRUE(row.showsProgress());
    EXPECT_EQ(row.description(), "Waiting for administrator approval\u2026");
    EXPECT_FALSE(row.toggleOn()) << "the value from before the change";
    EXPECT_FALSE(row.toggleEnabled());
    row.setToggle(false);
    row.setToggle(true);
    EXPECT_EQ(owner.labels.size(), 1u) << "no second change while one runs";
    owner.finish();
    // True is a request to turn sleep off, false one to turn it back on; the single entry belongs
    // to the first click.
    EXPECT_EQ(owner.setting->prompts, std::vector<bool>{true});
    EXPECT_TRUE(row.toggleOn());
    EXPECT_EQ(row.dot(), ClosedLidAvailabilityRow::Dot::green);
}

TEST(ClosedLidAvailabilityRow, AnswersTheQuestionsOfTheModel) {
    {
        SCOPED_TRACE("switched off while a keep-awake program runs");
        RowOwner owner;
        // Starts with sleep off and owned without going through a prompt, which is why prompts can
        // be expected empty further down.
        owner.ownSleepOff();
        owner.utilities = {"Caffeine"};
        ClosedLidAvailabilityRow row(owner);
        row.shown();
        row.setToggle(false);
        owner.finish();
        EXPECT_TRUE(owner.setting->prompts.empty()) << "no administrator prompt before the answer";
        EXPECT_EQ(row.noticeButtons(), (std::vector<std::string>{"Turn Sleep Back On Anyway", "Keep Sleep Off"}));
        row.clickNoticeButton(1);
        EXPECT_EQ(row.noticeText(), std::nullopt);
        EXPECT_EQ(owner.setting->disabled, true);

        row.setToggle(false);
        owner.finish();
        row.clickNoticeButton(0);
        owner.finish();
        // Three changes ran but one reached the administrator: the first two ended in the
        // question, the third was forced by the confirming button.
        EXPECT_EQ(owner.labels, (std::vector<std::string>{"restore", "restore", "restore"}));
        EXPECT_EQ(owner.setting->prompts, std::vector<bool>{false});
        EXPECT_FALSE(row.toggleOn());
    }
    {
        SCOPED_TRACE("turned off elsewhere");
        RowOwner owner;
        owner.setting->disabled = true;
        ClosedLidAvailabilityRow row(owner);
        row.shown();
        row.setToggle(false);
        EXPECT_TRUE(owner.labels.empty()) << "the toggle cannot change it";
        // Asking goes straight to the model, so the question is there without finish(); the
        // restore itself is queued by the confirming button below.
        row.clickDescriptionButton();
        EXPECT_EQ(row.noticeButtons(), (std::vector<std::string>{"Turn Sleep Back On", "Cancel"}));
        row.clickNoticeButton(1);
        EXPECT_TRUE(row.noticeButtons().empty());
        row.clickDescriptionButton();
        row.clickNoticeButton(0);
        owner.finish();
        EXPECT_EQ(owner.labels, std::vector<std::string>{"external restore"});
        EXPECT_EQ(owner.setting->prompts, std::vector<bool>{false});
        EXPECT_EQ(owner.state, ClosedLidState::off);
    }
    {
        SCOPED_TRACE("cannot be read");
        RowOwner owner;
        owner.setting->disabled.reset();
        ClosedLidAvailabilityRow row(owner);
        row.shown();
        // The row learns of this with the refresh its button asks for; shown() made the first of
        // the two counted below.
        owner.setting->disabled = false;
        row.clickDescriptionButton();
        EXPECT_EQ(owner.refreshes, 2);
        EXPECT_TRUE(row.showsToggle());
    }
}

TEST(ClosedLidAvailabilityRow, AnnouncesEachNewNoticeOnce) {
    RowOwner owner;
    owner.model.setNotice(ClosedLidNotice::of(ClosedLidNotice::Kind::notApplied));
    ClosedLidAvailabilityRow row(owner);
    std::vector<std::string> heard;
    row.announce = [&](const std::string& text) { heard.push_back(text); };
    row.shown();  // shows the notice, says nothing
    row.published();
    owner.setting->outcomes = {{SleepDisabledWriting::Result::Outcome::cancelled, ""}, {SleepDisabledWriting::Result::Outcome::cancelled, ""}};
    // Starting a change clears the published notice, so the equal text that follows counts as new.
    // Of the two published() calls after finish() the second finds the notice unchanged and stays
    // silent: two rounds, two announcements.
    for (int i = 0; i < 2; ++i) {
        row.setToggle(true);
        row.published();  // no notice while it runs: nothing to say
        owner.finish();
        row.published();
        row.published();
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"Nothing changed: the administrator request was cancelled.",
                                               "Nothing changed: the administrator request was cancelled."}))
        << "said again after it went away in between";
}

}  // namespace
}  // namespace velkora::testing
