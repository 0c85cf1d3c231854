/*
 * Stands in for the shield's windows and the computer's monitors, so that the shield's decisions
 * can be tested without opening a window. The shield calls the Host overrides, which turn each
 * request into plain state that the tests read directly. Hiding something removes it from the
 * record, so an empty map or optional means that nothing of that kind is on screen. Tests choose
 * what the shield is told by setting `listed` and `canWatch`, and must do so before the call that
 * reads them.
 */
#pragma once
// The shield's windows as a record of what they were asked to show, over a fixed set of monitors.
#include <map>
#include <optional>
#include <vector>

#include "platform/displays/MonitorListing.h"
#include "power/PrivacyShield.h"

namespace velkora::testing {

class FixedMonitors final : public MonitorListing {
public:
    Result<std::vector<MonitorDescription>> monitors() override { return listed; }
    std::vector<MonitorDescription> listed;
};

// Bounds and pixels are the same rectangle, so no scaling enters the tests' numbers.
inline MonitorDescription monitorAt(uint32_t id, PixelRect pixels, bool primary = false) {
    MonitorDescription monitor;
    monitor.displayID = id;
    monitor.primary = primary;
    monitor.pixels = pixels;
    monitor.bounds = pixels;
    return monitor;
}

class FakeShieldHost final : public PrivacyShield::Host {
public:
    struct Cover {
        PixelRect pixels;
        int64_t step = 0;
        PrivacyShieldPolicy::CoverLook look = PrivacyShieldPolicy::CoverLook::bright;
    };
    struct Notice {
        bool on = false;
        PixelRect screen;
    };

    // Two fixed windows plus one for each cover made, shown or not: five covers give seven ids.
    std::vector<uint32_t> windowIDs() override {
        std::vector<uint32_t> ids{0x100, 0x101};
        for (size_t i = 0; i < covers; ++i) ids.push_back(uint32_t(0x200 + i));
        return ids;
    }
    size_t coverCount() override { return covers; }
    void addCover() override { ++covers; }
    void showCover(size_t index, PixelRect pixels, int64_t step, PrivacyShieldPolicy::CoverLook look) override {
        shown[index] = Cover{pixels, step, look};
    }
    void hideCover(size_t index) override { shown.erase(index); }
    // Changes the covers that are up and leaves their rectangles alone; a hidden cover gets its
    // look when it is next shown.
    void restyleCovers(int64_t step, PrivacyShieldPolicy::CoverLook look) override {
        for (auto& [index, cover] : shown) {
            cover.step = step;
            cover.look = look;
        }
    }
    void letAuthenticationAbove(bool above) override { authenticationAbove = above; }
    void showRevealButton(PixelRect screen, int64_t, double alpha, bool) override {
        reveal = screen;
        revealAlpha = alpha;
    }
    void hideRevealButton() override { reveal.reset(); }
    void showNotice(bool on, PixelRect screen) override { notice = Notice{on, screen}; }
    void hideNotice() override { notice.reset(); }
    // With `canWatch` false the watch is refused and `watching` stays false, as on a computer
    // where input can't be observed.
    bool watchPhysicalInput() override {
        watching = canWatch;
        return canWatch;
    }
    void stopWatchingPhysicalInput() override { watching = false; }

    size_t covers = 0;
    std::map<size_t, Cover> shown;  // cover index -> what it shows
    bool authenticationAbove = false;
    std::optional<PixelRect> reveal;  // the screen the button is shown on
    double revealAlpha = 0;
    std::optional<Notice> notice;
    bool canWatch = true;
    bool watching = false;
};

}  // namespace velkora::testing
