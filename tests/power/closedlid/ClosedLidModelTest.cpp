// The closed-lid model with a stand-in sleep setting, administrator and record: it counts sleep as its own
// only with a record of this boot, asks before undoing what others set, and says what happened.
#include <gtest/gtest.h>

#include <deque>

#include "power/ClosedLid.h"
#include "support/ScriptedSleepSetting.h"

namespace velkora::testing {
namespace {

using Kind = ClosedLidNotice::Kind;
using Outcome = SleepDisabledWriting::Result::Outcome;

// Runs the model directly, without a row or a queue, so a call has its full effect before the next
// line checks it. Tests set what the machine reports, which boot it is, which record is stored and
// how the next writes end; then they call the model and compare four results: the prompts made,
// the state, the stored record and the notice. The first tests use one setting for reading and
// writing. The later ones use HoldFixture, where the model reads a combined value but writes a
// hold and a mask separately, so the order and number of writes to each can be checked.
struct ModelFixture : ClosedLidStandIn {
    ModelFixture() : model(parts([this] { return utilities; })) {}
    std::vector<std::string> utilities;
    ClosedLidAvailabilityModel model;
};

// Drops the text, for tests where the kind of notice is enough; no notice compares equal to
// std::nullopt.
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

    // False means not forced: the model would stop and ask if a keep-awake program ran, but here
    // the list is empty, so it writes at once.
    f.model.restoreSleep(false);
    EXPECT_EQ(f.setting->prompts, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.model.state(), ClosedLidState::off);
    EXPECT_FALSE(f.store->load());
}

TEST(ClosedLidModel, RefreshTellsWhoseDoingSleepOffIs) {
    struct Case {
        const char* name;
        // No value means the setting cannot be read, which is different from false, sleep working
        // normally.
        std::optional<bool> disabled;
        std::optional<ClosedLidOwnershipRecord> record;
        std::optional<std::string> boot;
        ClosedLidState state;
        bool recordKept;
        std::optional<Kind> notice;
    };
    const ClosedLidOwnershipRecord ofThisBoot{1, false, "boot-2"}, ofAnEarlierBoot{1, false, "boot-1"}, withoutBoot{1, false, std::nullopt};
    // A record is disowned for its boot only when both boots are known and differ: boot-1 against
    // boot-2 gives onExternally and drops the record, while a missing boot on either side leaves
    // it valid. A reading of false drops the record too, with a notice since the change came from
    // outside. An unreadable setting proves nothing, so the record stays for the next refresh.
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
        // Set after the model was built and before refresh(), so the model has to ask for the boot
        // at that time and not keep an earlier answer.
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
        // One entry for each write asked for, true to turn sleep off and false to turn it on; an
        // empty list means the model had to decide without reaching the administrator.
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
             // Two names are joined with a comma and the sentence ends in "they set", where the
             // single name above gives "it set".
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
             // The write reports no failure but the setting stays as it was, so the model has to
             // read it back to notice; the state remains onExternally and the notice is
             // notApplied, not writeFailed.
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
        // A record left behind by a cancelled or failed change would make a later refresh claim
        // sleep that someone else turned off in the same boot.
        if (c.state != ClosedLidState::onByDROX) EXPECT_FALSE(f.store->load()) << c.name << ": no record";
    }
}

TEST(ClosedLidModel, ConfirmationsGoOnceTheStateMovesOn) {
    ModelFixture f;
    f.ownSleepOff();
    f.utilities = {"Caffeine"};
    f.model.restoreSleep(false);
    ASSERT_EQ(kindOf(f.model), Kind::confirmRestoreWithUtilities);
    // An unreadable setting does not show that the question is settled, so it stays.
    f.setting->disabled.reset();
    f.model.refresh();
    EXPECT_EQ(kindOf(f.model), Kind::confirmRestoreWithUtilities) << "kept while the setting cannot be read";
    // The record of this program is still stored, so sleep coming back on replaces the question
    // with the news that it was restored outside.
    f.setting->disabled = false;
    f.model.refresh();
    EXPECT_EQ(kindOf(f.model), Kind::restoredOutsideVelkora);

    // The record went with the refresh before, so the same reading now counts as someone else's
    // doing.
    f.setting->disabled = true;
    f.model.refresh();
    f.model.setNotice(ClosedLidNotice::of(Kind::confirmExternalRestore));
    // With no record there is nothing to report, so the question goes and no other notice takes
    // its place.
    f.setting->disabled = false;
    f.model.refresh();
    EXPECT_EQ(kindOf(f.model), std::nullopt);
}

// A hold that lasts while the program runs and a machine-wide mask that outlives it: sleep is off when
// either is on.
struct HoldAndMask : SleepDisabledReading {
    // Two scripted settings, so each keeps its own prompts and outcomes and a write to one never
    // shows up in the other's list.
    std::shared_ptr<ScriptedSleepSetting> hold = std::make_shared<ScriptedSleepSetting>(),
                                          mask = std::make_shared<ScriptedSleepSetting>();
    // An unreadable part counts as not on, so this reader gives true or false and never an empty
    // value.
    std::optional<bool> readSleepDisabled() override { return hold->disabled == true || mask->disabled == true; }
};

struct HoldFixture : ClosedLidStandIn {
    // Has to stand before model, whose initializer takes the reader and both writers from it.
    std::shared_ptr<HoldAndMask> machine = std::make_shared<HoldAndMask>();
    // The clock is fixed at 787'500'000, far from the 1 in the stored records below, so a renewed
    // record can be told from one left alone.
    ClosedLidAvailabilityModel model{{machine, machine->hold, nullptr, store, [] { return 787'500'000.0; }, [this] { return boot; },
                                      machine->mask}};
};

TEST(ClosedLidModel, AStartHoldsSleepOffAgainAndUndoesTheMaskKeptAtQuit) {
    struct Case {
        const char* name;
        std::optional<ClosedLidOwnershipRecord> record;
        bool masked;
        // The ways the next writes end, in order; an empty list lets them succeed.
        std::deque<SleepDisabledWriting::Result> holdOutcomes, maskOutcomes;
        std::vector<bool> holdPrompts, maskPrompts;
        ClosedLidState state;
        std::optional<ClosedLidOwnershipRecord> recordAfter;
        bool maskedAfter;
        std::optional<Kind> notice;
    };
    const ClosedLidOwnershipRecord killed{1, false, "boot-1"}, kept{1, false, "boot-1", true};
    const ClosedLidOwnershipRecord renewed{787'500'000.0, false, "boot-2"}, renewedStillMasked{787'500'000.0, false, "boot-2", true};
    // A start with a record of an earlier boot takes the hold anew, and undoes the mask only if
    // the record says it was kept. If the hold is refused and no mask exists, sleep is on and the
    // record goes. If the hold is refused and the mask cannot be undone either, sleep is still off
    // through the mask, so the old record stays unchanged with its boot-1.
    const std::vector<Case> cases = {
        {"no record", std::nullopt, false, {}, {}, {}, {}, ClosedLidState::off, std::nullopt, false, std::nullopt},
        {"the earlier run was killed", killed, false, {}, {}, {true}, {}, ClosedLidState::onByDROX, renewed, false, std::nullopt},
        {"the owner kept sleep off at quit", kept, true, {}, {}, {true}, {false}, ClosedLidState::onByDROX, renewed, false, std::nullopt},
        {"the administrator does not undo the mask", kept, true, {}, {{Outcome::cancelled, ""}}, {true}, {false},
         ClosedLidState::onByDROX, renewedStillMasked, true, Kind::authorizationCancelled},
        {"logind refuses the hold", killed, false, {{Outcome::failed, "no logind"}}, {}, {true}, {}, ClosedLidState::off, std::nullopt,
         false, Kind::writeFailed},
        {"logind refuses, the mask stays", kept, true, {{Outcome::failed, "no logind"}}, {{Outcome::failed, "no helper"}}, {true},
         {false}, ClosedLidState::onByDROX, kept, true, Kind::writeFailed},
    };
    for (const auto& c : cases) {
        HoldFixture f;
        f.store->save(c.record);
        // Only the mask can be on before the start, as the hold ended with the earlier run.
        f.machine->mask->disabled = c.masked;
        f.machine->hold->outcomes = c.holdOutcomes;
        f.machine->mask->outcomes = c.maskOutcomes;
        f.model.resumeAtStart();
        EXPECT_EQ(f.machine->hold->prompts, c.holdPrompts) << c.name;
        EXPECT_EQ(f.machine->mask->prompts, c.maskPrompts) << c.name;
        EXPECT_EQ(f.model.state(), c.state) << c.name;
        EXPECT_EQ(f.store->load(), c.recordAfter) << c.name;
        EXPECT_EQ(f.machine->mask->disabled, c.maskedAfter) << c.name;
        EXPECT_EQ(kindOf(f.model), c.notice) << c.name;
    }
}

TEST(ClosedLidModel, OnlyKeepingSleepOffAtQuitMasksAndTurningItBackOnUndoesBoth) {
    HoldFixture f;
    f.model.enable();
    EXPECT_EQ(f.machine->hold->prompts, std::vector<bool>{true});
    EXPECT_TRUE(f.machine->mask->prompts.empty()) << "turning it on asks no administrator";
    EXPECT_EQ(f.model.state(), ClosedLidState::onByDROX);

    // One scripted outcome, used up by the first call: that one returns false and leaves maskKept
    // unset, and the second call succeeds.
    f.machine->mask->outcomes = {{Outcome::cancelled, ""}};
    EXPECT_FALSE(f.model.keepOffAfterQuit());
    EXPECT_FALSE(f.store->load()->maskKept);
    EXPECT_TRUE(f.model.keepOffAfterQuit());
    EXPECT_EQ(f.machine->mask->prompts, (std::vector<bool>{true, true}));
    EXPECT_TRUE(f.store->load()->maskKept);

    // Turning sleep back on while a kept mask is still there undoes the hold and the mask.
    f.model.restoreSleep(true);
    EXPECT_EQ(f.machine->hold->prompts, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.machine->mask->prompts, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(f.model.state(), ClosedLidState::off);
    EXPECT_FALSE(f.store->load());

    // Without a record of its own nothing is masked at quit, and another's mask is undone by the mask.
    EXPECT_FALSE(f.model.keepOffAfterQuit());
    // The refused call above added no prompt, so the fourth mask entry below comes from
    // restoreExternal(); the hold was not on and gets no further write.
    f.machine->mask->disabled = true;
    f.model.restoreExternal();
    EXPECT_EQ(f.machine->mask->prompts, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(f.machine->hold->prompts, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.model.state(), ClosedLidState::off);
}

}  // namespace
}  // namespace velkora::testing
