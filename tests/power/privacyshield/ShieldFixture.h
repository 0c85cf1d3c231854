/*
 * Builds the shield on the first call to shield() rather than in SetUp, so a test can arrange its
 * monitors, defaults and cover record beforehand. The shield then works against the members here:
 * covers land in the host, and the owner's answer waits in the authenticator until the test gives
 * it. Work queued on the scheduler needs a drain before its results are checked.
 */
#pragma once
// A privacy shield over recorded windows and two fixed monitors, with defaults in memory, an owner check
// the test answers and captures whose updates it may hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "FakeShieldHost.h"
#include "pairing/protocol/ScriptedAuthenticator.h"
#include "platform/lock/ScreenLocker.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {

class Shield : public ::testing::Test {
protected:
    void SetUp() override {
        monitors->listed = {monitorAt(0x41, {0, 0, 1920, 1080}, true), monitorAt(0x42, {1920, 0, 2560, 1440})};
    }

    PrivacyShield& shield() {
        if (shield_) return *shield_;
        shield_ = std::make_unique<PrivacyShield>(main, [] { return nullptr; });
        shield_->setCaptureExclusions(exclusions);
        shield_->setOnCaptureWindowsChanged([this](std::function<void()> done) {
            ++captureRefreshes;
            // The count rises either way; a held update stays unfinished until the test calls its
            // stored callback.
            if (holdCaptures) heldCaptureUpdates.push_back(std::move(done));
            else done();
        });
        shield_->setBeforeOwnerCheck([this] { ++inputReleases; });
        // The set is read anew at each call, so a test may change which displays are its own after
        // attaching.
        shield_->attach({&host, &defaults, monitors, [this] { return ours; }, authenticator, nullptr, coverRecord});
        main.drain();
        return *shield_;
    }

    std::vector<PixelRect> coveredRects() const {
        std::vector<PixelRect> rects;
        for (const auto& [index, cover] : host.shown) rects.push_back(cover.pixels);
        // Sorted by left edge, so the monitors above come out as x = 0, then x = 1920, whatever
        // order the host keeps.
        std::sort(rects.begin(), rects.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        return rects;
    }

    // A remote device connects, and the owner removes the covers at this computer.
    void revealWithOwner() {
        shield().handleDeviceConnected("tablet", true);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_FALSE(host.shown.empty());
        shield().revealClicked(InputOrigin::thisComputer);
        ASSERT_TRUE(authenticator->pending);
        authenticator->answer(OwnerAuthenticationResult::granted);
        main.drain();
        ASSERT_TRUE(host.shown.empty()) << "revealed";
    }

    ManualScheduler main;
    MemoryDefaults defaults;
    FakeShieldHost host;
    std::shared_ptr<FixedMonitors> monitors = std::make_shared<FixedMonitors>();
    std::set<uint32_t> ours;
    std::filesystem::path coverRecord;  // none kept unless a test names one
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions = std::make_shared<PrivacyShieldCaptureExclusions>();
    int captureRefreshes = 0;
    int inputReleases = 0;
    bool holdCaptures = false;
    std::vector<std::function<void()>> heldCaptureUpdates;
    // Declared last and so destroyed first, while the scheduler, host and defaults it was given
    // still exist.
    std::unique_ptr<PrivacyShield> shield_;
};

}  // namespace velkora::testing
