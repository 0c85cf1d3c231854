#pragma once
// A stand-in for the machine's sleep setting and the administrator who changes it, with the record of
// this program's own change kept in memory defaults: what the closed-lid model works on in tests.
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "power/ClosedLid.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {

struct ScriptedSleepSetting final : SleepDisabledReading, SleepDisabledWriting {
    using Outcome = SleepDisabledWriting::Result::Outcome;
    std::optional<bool> readSleepDisabled() override { return disabled; }
    Result setSleepDisabled(bool wanted) override {
        prompts.push_back(wanted);
        Result result = outcomes.empty() ? Result{Outcome::succeeded, ""} : outcomes.front();
        if (!outcomes.empty()) outcomes.pop_front();
        if (result.outcome == Outcome::succeeded && applies) disabled = wanted;
        return result;
    }
    std::optional<bool> disabled = false;
    bool applies = true;  // a successful write changes the setting
    std::deque<Result> outcomes;
    std::vector<bool> prompts;  // each administrator prompt: true to turn sleep off
};

struct ClosedLidStandIn {
    std::shared_ptr<ScriptedSleepSetting> setting = std::make_shared<ScriptedSleepSetting>();
    MemoryDefaults defaults;
    std::shared_ptr<DefaultsClosedLidOwnershipStore> store = std::make_shared<DefaultsClosedLidOwnershipStore>(defaults);
    std::optional<std::string> boot = "boot-2";

    // The model's parts; other keep-awake programs come from `utilities` when given.
    ClosedLidAvailabilityModel::Parts parts(std::function<std::vector<std::string>()> utilities = nullptr) {
        return {setting, setting, std::move(utilities), store, [] { return 787'000'000.0; }, [this] { return boot; }, nullptr};
    }
    // This program turned all sleep off in this boot.
    void ownSleepOff() {
        setting->disabled = true;
        store->save(ClosedLidOwnershipRecord{787'000'000.0, false, boot});
    }
};

}  // namespace velkora::testing
