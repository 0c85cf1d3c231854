/*
 * Turns the main display's bounds and refresh rate into the geometry and frame rates the receiver
 * announces. A screen reading flows through pure functions that pass a missing screen on as none,
 * and the announcer hands the results to the adaptive state or to a callback. Pixel bounds are
 * first divided into points and later multiplied by the announced scale.
 */
#include "receiver/hello/ReceiverMainScreen.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"

namespace velkora {

namespace {

// A decimal number that always shows its fraction: 1.0, 1.5, 1.25.
std::string scaleText(double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", factor);
    std::string shown = text;
    // "1" becomes "1.0", while "1.5", exponent forms such as "1e+20", "inf" and "nan" stay as they
    // are.
    if (shown.find_first_of(".en") == std::string::npos) shown += ".0";
    return shown;
}

}  // namespace

std::optional<MainScreenFacts> DisplayConfigurationMainScreen::mainScreen() {
    if (!displays_) return std::nullopt;
    const DisplayID main = displays_->mainDisplay();
    if (main == 0) return std::nullopt;
    const DisplayFacts facts = displays_->facts(main);
    // The negated comparisons also reject NaN bounds, which `<= 0` would let through.
    if (!facts.isActive || !(facts.bounds.width > 0) || !(facts.bounds.height > 0)) return std::nullopt;
    MainScreenFacts screen;
    const double scale = backingScale_ ? backingScale_() : 1.0;
    screen.backingScale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // At a scale of 2, a display 3840 pixels wide gives 1920 points; the scale was made positive
    // and finite above, so the division is well defined.
    screen.pointsWide = facts.bounds.width / screen.backingScale;
    screen.pointsHigh = facts.bounds.height / screen.backingScale;
    if (facts.mode && std::isfinite(facts.mode->refreshRate) && facts.mode->refreshRate > 0)
        screen.refreshHz = facts.mode->refreshRate;
    return screen;
}

std::optional<AnnouncedScreenGeometry> announcedScreenGeometry(const std::optional<MainScreenFacts>& screen) {
    if (!screen) return std::nullopt;
    const double factor = screen->backingScale;
    if (factor < 2) log("non-HiDPI panel (" + scaleText(factor) + "x) — announcing points at 2x");
    AnnouncedScreenGeometry geometry;
    geometry.scale = std::max(factor, 2.0);
    // A 1x panel 1920 points wide is announced as 3840 pixels at scale 2; a factor of 2 or more is
    // used unchanged.
    geometry.pixelsWide = int(std::lround(screen->pointsWide * geometry.scale));
    geometry.pixelsHigh = int(std::lround((screen->pointsHigh - screen->topSafeAreaInset) * geometry.scale));
    return geometry;
}

std::optional<int> maximumFramesPerSecond(const std::optional<MainScreenFacts>& screen) {
    // From 0.5 upwards rounding gives at least 1; an unknown rate of 0 and NaN both fail the test.
    if (!screen || !(screen->refreshHz >= 0.5)) return std::nullopt;
    // Rounds to the nearest whole rate, so 59.94 gives 60.
    return int(std::lround(screen->refreshHz));
}

std::optional<int> effectiveRefreshHz(const std::optional<MainScreenFacts>& screen, bool lowPower) {
    const auto rate = maximumFramesPerSecond(screen);
    if (!rate || *rate < 1) return std::nullopt;
    return std::min(*rate, lowPower ? 60 : 240);
}

std::optional<int> ReceiverScreenAnnouncer::maximumFramesPerSecond() const {
    return velkora::maximumFramesPerSecond(screen_->mainScreen());
}

void ReceiverScreenAnnouncer::publishEffectiveRefreshHz() const {
    // An empty `lowPower_` counts as not saving power. Without a usable rate the field is set to
    // none, which replaces an earlier value.
    const auto rate = effectiveRefreshHz(screen_->mainScreen(), lowPower_ && lowPower_());
    adaptive_.with([&](ReceiverAdaptiveFields& fields) { fields.effectiveRefreshHz = rate; });
}

void ReceiverScreenAnnouncer::announceGeometry(const std::function<void(const AnnouncedScreenGeometry&)>& update) const {
    if (auto geometry = announcedScreenGeometry(screen_->mainScreen())) update(*geometry);
}

}  // namespace velkora
