#pragma once
// This computer's main screen as the receiver role announces it: its size and scale for the hello (a
// sender sizes an extended display from them), its highest frame rate for the hello's "maxFPS" and the
// effective refresh rate the adaptive state keeps. Read fresh on every call, on the main actor.
#include <functional>
#include <memory>
#include <optional>

#include "adaptive/ReceiverAdaptiveState.h"
#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

struct MainScreenFacts {
    double pointsWide = 0;
    double pointsHigh = 0;
    double backingScale = 1;     // pixels per point
    double topSafeAreaInset = 0;  // points the screen's top edge hides
    double refreshHz = 0;         // 0: not known
};

class MainScreenReading {
public:
    virtual ~MainScreenReading() = default;
    // None: no screen.
    virtual std::optional<MainScreenFacts> mainScreen() = 0;
};

// The main display of the desktop's display configuration: its bounds (pixels, shown as points at
// `backingScale`) and its current mode's refresh rate.
class DisplayConfigurationMainScreen final : public MainScreenReading {
public:
    DisplayConfigurationMainScreen(std::shared_ptr<DisplayConfiguration> displays, std::function<double()> backingScale = {})
        : displays_(std::move(displays)), backingScale_(std::move(backingScale)) {}
    std::optional<MainScreenFacts> mainScreen() override;

private:
    std::shared_ptr<DisplayConfiguration> displays_;
    std::function<double()> backingScale_;
};

// The hello's screen: at least 2 pixels per point (a 1x panel is announced at 2x, and logged so).
struct AnnouncedScreenGeometry {
    int pixelsWide = 0;
    int pixelsHigh = 0;
    double scale = 2;
    bool operator==(const AnnouncedScreenGeometry&) const = default;
};
std::optional<AnnouncedScreenGeometry> announcedScreenGeometry(const std::optional<MainScreenFacts>& screen);

// The hello's "maxFPS": the screen's highest frame rate in whole frames; none without a screen or a rate.
std::optional<int> maximumFramesPerSecond(const std::optional<MainScreenFacts>& screen);

// The refresh rate the stream can use: the screen's, capped at 240 (60 to save power); none below 1.
std::optional<int> effectiveRefreshHz(const std::optional<MainScreenFacts>& screen, bool lowPower);

// Reads the screen and hands a receiver its geometry and the adaptive state its refresh rate, at start
// and each time the screens change.
class ReceiverScreenAnnouncer {
public:
    ReceiverScreenAnnouncer(std::shared_ptr<MainScreenReading> screen, ReceiverAdaptiveState& adaptive,
                            std::function<bool()> lowPower = {})
        : screen_(std::move(screen)), adaptive_(adaptive), lowPower_(std::move(lowPower)) {}

    std::optional<int> maximumFramesPerSecond() const;
    // Sets the adaptive state's effective refresh rate.
    void publishEffectiveRefreshHz() const;
    // Hands `update` the announced geometry; nothing without a screen.
    void announceGeometry(const std::function<void(const AnnouncedScreenGeometry&)>& update) const;

private:
    std::shared_ptr<MainScreenReading> screen_;
    ReceiverAdaptiveState& adaptive_;
    std::function<bool()> lowPower_;
};

}  // namespace velkora
