/*
 * Drives SettingsNavigationModel, which keeps the page shown, a back and a forward stack, a count
 * of returns to the page's root and an optional anchor. Most behaviour is checked from tables: a
 * fresh model, which starts on the overview page, takes the steps of a case, and its state is then
 * compared as a whole. Observers are called after a change is complete and for as long as their
 * token lives. The last test checks the raw names that the step strings are parsed with.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/window/SettingsNavigationModel.h"

namespace velkora {
namespace {

using C = SettingsCategory;

struct NavigationCase {
    const char* name;
    // Steps: "+x" navigate, "=x" reselect, "<" back, ">" forward; x is a category's raw value.
    std::vector<std::string> steps;
    C current;
    // Oldest page first, so the page goBack() shows next is the last one.
    std::vector<C> back;
    // Also read from its end. Going back twice from system through devices to displays gives
    // {system, devices}, and goForward() then shows devices.
    std::vector<C> forward;
    int64_t rootGeneration = 0;
};

// The function returns void because ASSERT_TRUE needs that. A misspelt page name therefore ends
// this step only, and the rest of the case still runs.
void run(SettingsNavigationModel& model, const std::string& step) {
    if (step == "<") return model.goBack();
    if (step == ">") return model.goForward();
    auto category = settingsCategoryFromRaw(step.substr(1));
    ASSERT_TRUE(category) << step;
    // Any first character other than '+' counts as a reselect, so "+devices" navigates and
    // "=devices" reselects.
    if (step[0] == '+') model.navigate(*category);
    else model.reselect(*category);
}

TEST(SettingsNavigation, StepsLeaveThePageAndHistory) {
    const NavigationCase cases[] = {
        {"three pages", {"+displays", "+devices", "+system"}, C::system, {C::overview, C::displays, C::devices}, {}},
        {"back twice", {"+displays", "+devices", "+system", "<", "<"}, C::displays, {C::overview}, {C::system, C::devices}},
        {"back twice, forward once", {"+displays", "+devices", "+system", "<", "<", ">"}, C::devices,
         {C::overview, C::displays}, {C::system}},
        {"a new page after going back drops the forward history", {"+displays", "+devices", "<", "+input"}, C::input,
         {C::overview, C::displays}, {}},
        {"the page shown again adds nothing and keeps the forward history", {"+displays", "+devices", "<", "+displays"},
         C::displays, {C::overview}, {C::devices}},
        {"back and forward with nothing to go to", {"<", ">"}, C::overview, {}, {}},
        {"reselecting the page shown returns it to its root", {"+devices", "=devices", "=devices"}, C::devices,
         {C::overview}, {}, 2},
        {"reselecting another page does nothing", {"+devices", "=system"}, C::devices, {C::overview}, {}},
        {"a page may recur in the history", {"+displays", "+devices", "+displays", "+clipboard"}, C::clipboard,
         {C::overview, C::displays, C::devices, C::displays}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsNavigationModel model;
        for (const auto& step : c.steps) run(model, step);
        EXPECT_EQ(model.current(), c.current);
        EXPECT_EQ(model.backStack(), c.back);
        EXPECT_EQ(model.forwardStack(), c.forward);
        // Rises by one for each reselect of the page shown, so two of them give 2. Reselecting
        // another page leaves it at 0 and doesn't navigate either.
        EXPECT_EQ(model.rootGeneration(), c.rootGeneration);
    }
}

TEST(SettingsNavigation, GoingBackRevisitsTheHistoryInOrder) {
    SettingsNavigationModel model;
    // Four steps from the overview leave {overview, displays, devices, displays} behind clipboard.
    // Four goBack() calls empty that stack from its end, and displays comes up twice because
    // history entries are not merged.
    for (C c : {C::displays, C::devices, C::displays, C::clipboard}) model.navigate(c);
    std::vector<C> visited;
    for (int i = 0; i < 4; ++i) {
        model.goBack();
        visited.push_back(model.current());
    }
    EXPECT_EQ(visited, (std::vector<C>{C::displays, C::devices, C::displays, C::overview}));
}

TEST(SettingsNavigation, ObserversSeeFinalStacksAndStopWithTheirToken) {
    SettingsNavigationModel model;
    std::vector<std::string> seen;
    // The stacks are read inside the callback. Had it run halfway through a navigation, the
    // recorded sizes would be off. Keep the token: letting go of it ends the observation.
    auto token = model.observe([&] {
        seen.push_back(std::string(rawValue(model.current())) + " back " + std::to_string(model.backStack().size()) +
                       " forward " + std::to_string(model.forwardStack().size()));
    });
    model.navigate(C::displays);
    model.navigate(C::displays);  // already shown: no change, no call
    model.goBack();
    model.goBack();  // nothing to go back to
    EXPECT_EQ(seen, (std::vector<std::string>{"displays back 1 forward 0", "overview back 0 forward 1"}));
    token.reset();
    // This does move the model, back to displays, but the token is gone and the record stays at
    // two entries.
    model.goForward();
    EXPECT_EQ(seen.size(), 2u);
}

// A search result's row is kept for the pane to show, on another page or the one shown, until the pane
// takes it or the window goes elsewhere.
TEST(SettingsNavigation, AnAnchorIsKeptUntilTakenOrLeft) {
    struct Case {
        const char* name;
        // Run once, after the model has gone to displays with the anchor displays.arrange.
        std::function<void(SettingsNavigationModel&)> then;
        std::string anchor;
        int changes;  // observed after the anchored step
    };
    // Taking the anchor empties it without telling observers, and so does a plain navigation to
    // the page shown leave it alone and silent. A new anchor on the same page counts as a change
    // although the page stays.
    const Case cases[] = {
        {"nothing more", [](SettingsNavigationModel&) {}, "displays.arrange", 0},
        {"taken", [](SettingsNavigationModel& m) { m.takeAnchor(); }, "", 0},
        {"the same page anchored again", [](SettingsNavigationModel& m) { m.navigate(C::displays, "displays.mode"); }, "displays.mode", 1},
        {"the same page plainly", [](SettingsNavigationModel& m) { m.navigate(C::displays); }, "displays.arrange", 0},
        {"another page", [](SettingsNavigationModel& m) { m.navigate(C::devices); }, "", 1},
        {"back", [](SettingsNavigationModel& m) { m.goBack(); }, "", 1},
        {"reselected", [](SettingsNavigationModel& m) { m.reselect(C::displays); }, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsNavigationModel model;
        int changes = 0;
        auto token = model.observe([&] { ++changes; });
        model.navigate(C::displays, "displays.arrange");
        EXPECT_EQ(model.current(), C::displays);
        EXPECT_EQ(changes, 1);
        c.then(model);
        EXPECT_EQ(model.anchor(), c.anchor);
        // One call belongs to the anchored navigation itself, so it is taken off: "back" ends with
        // 2 calls in total and expects 1.
        EXPECT_EQ(changes - 1, c.changes);
    }
}

// Parsing is exact, capitals included, and an unknown or empty name gives no category instead of a
// default one.
TEST(SettingsCategories, RawValuesParseExactly) {
    const std::pair<const char*, std::optional<C>> cases[] = {
        {"remoteAccess", C::remoteAccess}, {"RemoteAccess", std::nullopt}, {"", std::nullopt}, {"displayRole", C::displayRole}};
    for (const auto& [raw, category] : cases) EXPECT_EQ(settingsCategoryFromRaw(raw), category) << raw;
    // Each category must survive the way to its raw value and back, which catches a new one that
    // only one of the two functions knows.
    for (C c : allSettingsCategories) EXPECT_EQ(settingsCategoryFromRaw(rawValue(c)), c);
}

}  // namespace
}  // namespace velkora
