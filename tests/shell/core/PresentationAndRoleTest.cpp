#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/BundleInfo.h"
#include "shell/AppPresentation.h"
#include "shell/AppRoleState.h"
#include "shell/RolePreferences.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using testing::MemoryDefaults;
using Effect = AppRoleState::Effect;

TEST(AppPresentation, ResolvesStoredValueOrRunsTheReturningUserTest) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        std::optional<std::string> returningKey;
        AppPresentation expected;
        std::optional<nlohmann::json> storedAfter;
    };
    const std::vector<Case> cases = {
        {"fresh install", std::nullopt, std::nullopt, AppPresentation::dockAndMenuBar, "dockAndMenuBar"},
        {"known receivers", std::nullopt, "knownReceiverIdentifiers", AppPresentation::menuBar, "menuBar"},
        {"install ids by device", std::nullopt, "installIDByUDID", AppPresentation::menuBar, "menuBar"},
        {"stored dock", "dock", std::nullopt, AppPresentation::dock, "dock"},
        {"stored both", "dockAndMenuBar", "knownReceiverIdentifiers", AppPresentation::dockAndMenuBar, "dockAndMenuBar"},
        {"capitalised text is not a case", "Dock", std::nullopt, AppPresentation::menuBar, "Dock"},
        {"unknown text is not rewritten", "tray", std::nullopt, AppPresentation::menuBar, "tray"},
        {"a non-text value counts as absent", 3, std::nullopt, AppPresentation::dockAndMenuBar, "dockAndMenuBar"},
    };
    for (const auto& c : cases) {
        MemoryDefaults defaults;
        if (c.stored) defaults.set("presentation", *c.stored);
        if (c.returningKey) defaults.set(*c.returningKey, nlohmann::json::array());
        EXPECT_EQ(resolveStoredPresentation(defaults), c.expected) << c.name;
        EXPECT_EQ(defaults.value("presentation"), c.storedAfter) << c.name;
    }
}

TEST(AppPresentation, FlagsTitlesAndActivationPolicy) {
    EXPECT_FALSE(showsDockIcon(AppPresentation::menuBar));
    EXPECT_TRUE(showsMenuBarIcon(AppPresentation::menuBar));
    EXPECT_TRUE(showsDockIcon(AppPresentation::dock));
    EXPECT_FALSE(showsMenuBarIcon(AppPresentation::dock));
    EXPECT_TRUE(showsDockIcon(AppPresentation::dockAndMenuBar));
    EXPECT_TRUE(showsMenuBarIcon(AppPresentation::dockAndMenuBar));
    EXPECT_EQ(title(AppPresentation::dockAndMenuBar), "Task Bar and Tray");

    EXPECT_EQ(activationPolicyFor(AppPresentation::menuBar, false), ActivationPolicy::accessory);
    EXPECT_EQ(activationPolicyFor(AppPresentation::menuBar, true), ActivationPolicy::regular);
    EXPECT_EQ(activationPolicyFor(AppPresentation::dock, false), ActivationPolicy::regular);
}

TEST(AppRoleState, SwitchesGiveOrderedEffectsAndTheSameRoleGivesNone) {
    MemoryDefaults defaults;
    auto role = AppRoleState::load(defaults);
    EXPECT_FALSE(role.receiverEnabled);

    EXPECT_TRUE(role.setReceiverEnabled(false, defaults).empty());
    EXPECT_FALSE(defaults.value("receiverModeEnabled").has_value()) << "asking for the current role writes nothing";

    EXPECT_EQ(role.setReceiverEnabled(true, defaults),
              (std::vector<Effect>{Effect::endSenderSessions, Effect::withdrawSenderAdvertisement, Effect::startReceiver}));
    EXPECT_EQ(defaults.value("receiverModeEnabled"), nlohmann::json(true));
    EXPECT_TRUE(AppRoleState::load(defaults).receiverEnabled);
    EXPECT_EQ(role.launchEffects(), (std::vector<Effect>{Effect::withdrawSenderAdvertisement, Effect::startReceiver}));

    EXPECT_TRUE(role.setReceiverEnabled(true, defaults).empty());

    EXPECT_EQ(role.setReceiverEnabled(false, defaults),
              (std::vector<Effect>{Effect::stopReceiver, Effect::advertiseSender, Effect::resumeSender}));
    EXPECT_EQ(defaults.value("receiverModeEnabled"), nlohmann::json(false));
    EXPECT_TRUE(role.launchEffects().empty());
}

TEST(RolePreferences, SeparateReceiverOnlyForTheExactText) {
    struct Case {
        const char* json;
        bool separate;
    };
    for (const Case& c : std::vector<Case>{{R"({"VelkoraReceiverRoleTrust":"separate"})", true},
                                           {R"({"VelkoraReceiverRoleTrust":"Separate"})", false},
                                           {R"({"VelkoraReceiverRoleTrust":1})", false},
                                           {R"({})", false},
                                           {"not json", false}}) {
        EXPECT_EQ(RolePreferences::fromBundle(BundleInfo::fromJson(c.json)).isSeparateReceiverRole, c.separate) << c.json;
    }
}

TEST(RolePreferences, StandaloneReceiverAppsAreRecognisedAmongRunningApplications) {
    EXPECT_FALSE(containsStandaloneReceiverApp({}));
    EXPECT_FALSE(containsStandaloneReceiverApp({std::nullopt, "org.example.editor"}));
    EXPECT_TRUE(containsStandaloneReceiverApp({std::nullopt, "com.dorvanix.velkora.mac.receiver"}));
    EXPECT_TRUE(containsStandaloneReceiverApp({"com.dorvanix.velkora.mac.receiver.debug"}));
    EXPECT_FALSE(containsStandaloneReceiverApp({"com.dorvanix.velkora.mac.receiver.beta"}));
}

TEST(RolePreferences, FilterBrowseResultsDropsOnlyListedIdentifiers) {
    struct Result {
        std::string name;
        std::optional<TxtRecord> txt;
    };
    auto txtOf = [](const Result& r) { return r.txt ? &*r.txt : nullptr; };
    std::vector<Result> results = {
        {"self", TxtRecord{{"id", "mine"}}},
        {"no metadata", std::nullopt},
        {"no id", TxtRecord{{"pv", "3"}}},
        {"other", TxtRecord{{"id", "theirs"}}},
    };
    auto names = [](const std::vector<Result>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.name);
        return out;
    };
    EXPECT_EQ(names(filterBrowseResults(results, {}, txtOf)), (std::vector<std::string>{"self", "no metadata", "no id", "other"}));
    EXPECT_EQ(names(filterBrowseResults(results, {"mine"}, txtOf)), (std::vector<std::string>{"no metadata", "no id", "other"}));
}

}  // namespace
}  // namespace velkora
