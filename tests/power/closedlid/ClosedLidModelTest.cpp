// The closed-lid model with a stand-in sleep setting, administrator and record: it counts sleep as its own
// only with a record of this boot, asks before undoing what others set, and says what happened.
#include <gtest/gtest.h>

#include "power/ClosedLid.h"
#include "support/ScriptedSleepSetting.h"

namespace velkora::testing {
namespace {

using Kind = ClosedLidNotice::Kind;
using Outcome = SleepDisabledWriting::Result::Outcome;

struct ModelFixture : ClosedLidStandIn {
    ModelFixture() : model(parts([this] { return utilities; })) {}
    std::vector<std::string> utilities;
    ClosedLidAvailabilityModel model;
};

std::optional<Kind> kindOf(const ClosedLidAvailabilityModel& model) {
    if (!model.notice()) return std::nullopt;
    return model.notice()->kind;
}

TEST(ClosedLidModel, TurningSleepOffWritesTheRecordOfThisBoot) {
    ModelFixture f;
    f.model.enable();
    EXPECT_EQ(f.setting->prompts, std::vector<bool>{true});
    EXPECT_EQ(f.model.state(), ClosedLidState::onByDROX);
    EXPECT_EQ(f.model.notice(), std::nullopt);
    EXPECT_EQ(f.store->load(), (ClosedLidOwnershipRecord{787'000'000.0, false, "boot-2"}));

    f.model.restoreSleep(false);
    EXPECT_EQ(f.setting->prompts, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.model.state(), ClosedLidState::off);
    EXPECT_FALSE(f.store->load());
}

TEST(ClosedLidModel, RefreshTellsWhoseDoingSleepOffIs) {
    struct Case {
        const char* name;
        std::optional<bool> disabled;
        std::optional<ClosedLidOwnershipRecord> record;
        std::optional<std::string> boot;
        ClosedLidState state;
        bool recordKept;
        std::optional<Kind> notice;
    };
    const ClosedLidOwnershipRecord ofThisBoot{1, false, "boot-2"}, ofAnEarlierBoot{1, false, "boot-1"}, withoutBoot{1, false, std::nullopt};
    const std::vector<Case> cases = {
        {"off, no record", false, std::nullopt, "boot-2", ClosedLidState::off, false, std::nullopt},
        {"off by someone else", true, std::nullopt, "boot-2", ClosedLidState::onExternally, false, std::nullopt},
        {"off by this program in this boot", true, ofThisBoot, "boot-2", ClosedLidState::onByDROX, true, std::nullopt},
        {"a record of an earlier boot", true, ofAnEarlierBoot, "boot-2", ClosedLidState::onExternally, false, std::nullopt},
        {"a record without its boot", true, withoutBoot, "boot-2", ClosedLidState::onByDROX, true, std::nullopt},
        {"this boot cannot be told", true, ofAnEarlierBoot, std::nullopt, ClosedLidState::onByDROX, true, std::nullopt},
        {"sleep turned back on outside", false, ofThisBoot, "boot-2", ClosedLidState::off, false, Kind::restoredOutsideVelkora},
        {"the setting cannot be read", std::nullopt, ofThisBoot, "boot-2", ClosedLidState::unknown, true, std::nullopt},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        f.setting->disabled = c.disabled;
        f.store->save(c.record);
        f.boot = c.boot;
        f.model.refresh();
        EXPECT_EQ(f.model.state(), c.state) << c.name;
        EXPECT_EQ(f.store->load().has_value(), c.recordKept) << c.name;
        EXPECT_EQ(kindOf(f.model), c.notice) << c.name;
        EXPECT_EQ(f.model.hasOwnershipRecord(), c.recordKept) << c.name;
    }
}

TEST(ClosedLidModel, ChangesSayWhatHappened) {
    struct Case {
        const char* name;
        std::function<void(ModelFixture&)> arrange;
        std::function<void(ClosedLidAvailabilityModel&)> act;
        std::vector<bool> prompts;
        ClosedLidState state;
        std::optional<ClosedLidNotice> notice;
    };
    auto enable = [](ClosedLidAvailabilityModel& m) { m.enable(); };
    auto restore = [](ClosedLidAvailabilityModel& m) { m.restoreSleep(false); };
    const std::vector<Case> cases = {
        {"the administrator dismisses the prompt",
         [](ModelFixture& f) { f.setting->outcomes = {{Outcome::cancelled, ""}}; }, enable, {true}, ClosedLidState::off,
         ClosedLidNotice{Kind::authorizationCancelled, "Nothing changed: the administrator request was cancelled."}},
        {"the helper fails", [](ModelFixture& f) { f.setting->outcomes = {{Outcome::failed, "no such helper"}}; }, enable, {true},
         ClosedLidState::off, ClosedLidNotice::writeFailed("no such helper")},
        {"already off by someone else", [](ModelFixture& f) { f.setting->disabled = true; }, enable, {},
         ClosedLidState::onExternally, ClosedLidNotice::of(Kind::alreadyOnExternally)},
        {"turning off while the setting cannot be read", [](ModelFixture& f) { f.setting->disabled.reset(); }, enable, {},
         ClosedLidState::unknown, ClosedLidNotice::of(Kind::readFailed)},
        {"the write does not take", [](ModelFixture& f) { f.setting->applies = false; }, enable, {true}, ClosedLidState::off,
         ClosedLidNotice::of(Kind::notApplied)},
        {"one keep-awake program runs",
         [](ModelFixture& f) {
             f.ownSleepOff();
             f.utilities = {"Caffeine"};
         },
         restore, {}, ClosedLidState::onByDROX,
         ClosedLidNotice{Kind::confirmRestoreWithUtilities,
                         "Caffeine is running. This setting is shared by every app, so turning sleep back on may also undo sleep "
                         "prevention that it set."}},
        {"two keep-awake programs run",
         [](ModelFixture& f) {
             f.ownSleepOff();
             f.utilities = {"Amphetamine", "Caffeine"};
         },
         restore, {}, ClosedLidState::onByDROX,
         ClosedLidNotice{Kind::confirmRestoreWithUtilities,
                         "Amphetamine, Caffeine is running. This setting is shared by every app, so turning sleep back on may also undo "
                         "sleep prevention that they set."}},
        {"forced past a keep-awake program",
         [](ModelFixture& f) {
             f.ownSleepOff();
             f.utilities = {"Caffeine"};
         },
         [](ClosedLidAvailabilityModel& m) { m.restoreSleep(true); }, {false}, ClosedLidState::off, std::nullopt},
        {"restoring what someone else turned off needs the confirmation", [](ModelFixture& f) { f.setting->disabled = true; }, restore,
         {}, ClosedLidState::onExternally, std::nullopt},
        {"restoring what someone else turned off, confirmed", [](ModelFixture& f) { f.setting->disabled = true; },
         [](ClosedLidAvailabilityModel& m) { m.restoreExternal(); }, {false}, ClosedLidState::off, std::nullopt},
        {"an external restore that does not take",
         [](ModelFixture& f) {
             f.setting->disabled = true;
             f.setting->applies = false;
         },
         [](ClosedLidAvailabilityModel& m) { m.restoreExternal(); }, {false}, ClosedLidState::onExternally,
         ClosedLidNotice::of(Kind::notApplied)},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        c.arrange(f);
        c.act(f.model);
        EXPECT_EQ(f.setting->prompts, c.prompts) << c.name;
        EXPECT_EQ(f.model.state(), c.state) << c.name;
        EXPECT_EQ(f.model.notice(), c.notice) << c.name << ": " << (f.model.notice() ? f.model.notice()->text : "none");
        if (c.state != ClosedLidState::onByDROX) EXPECT_FALSE(f.store->load()) << c.name << ": no record";
    }
}

TEST(ClosedLidModel, ConfirmationsGoOnceTheStateMovesOn) {
    ModelFixture f;
    f.ownSleepOff();
    f.utilities = {"Caffeine"};
    f.model.restoreSleep(false);
    ASSERT_EQ(kindOf(f.model), Kind::confirmRestoreWithUtilities);
    f.setting->disabled.reset();
    f.model.refresh();
    EXPECT_EQ(kindOf(f.model), Kind::confirmRestoreWithUtilities) << "kept while the setting cannot be read";
    f.setting->disabled = false;
    f.model.refresh();
    EXPECT_EQ(kindOf(f.model), Kind::restoredOutsideVelkora);

    f.setting->disabled = true;
    f.model.refresh();
    f.model.setNotice(ClosedLidNotice::of(Kind::confirmExternalRestore));
    f.setting->disabled = false;
    f.model.refresh();
    EXPECT_EQ(kindOf(f.model), std::nullopt);
}

}  // namespace
}  // namespace velkora::testing
