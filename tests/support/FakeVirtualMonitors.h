#pragma once
// Virtual monitors held in memory. A monitor shows once its settings are applied: it then appears in the
// attached FakeDisplayConfiguration (to the right of x = `nextX`) and leaves it when destroyed. Tests
// refuse settings (`refuseSettings` > 0 refuses that many applications, -1 all), make mode selection
// fail (`selectModeError`), or replace the modes a monitor offers (`offeredModes`). Its monitors take the
// receiver's stated scale, or `desktopScale` when one is set (a desktop scaled as a whole).
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/displays/VirtualMonitors.h"
#include "support/FakeDisplayConfiguration.h"

namespace velkora::testing {

class FakeVirtualMonitors final : public VirtualMonitorFactory {
public:
    struct State {
        VirtualMonitorDescriptor descriptor;
        std::optional<VirtualMonitorSettings> settings;  // last applied
        int applications = 0;
        int selections = 0;
        int modeReads = 0;  // upkeep passes look at the modes once each
        bool alive = true;
        // None: the one mode the settings give; otherwise exactly these.
        std::optional<std::vector<ScaledDisplayMode>> offeredModes;
        std::optional<ScaledDisplayMode> current;  // none: the offered mode of the settings
    };

    explicit FakeVirtualMonitors(FakeDisplayConfiguration* displays = nullptr) : displays_(displays) {}

    class Monitor final : public VirtualMonitor {
    public:
        Monitor(FakeVirtualMonitors& owner, uint32_t id, std::shared_ptr<State> state)
            : owner_(owner), id_(id), state_(std::move(state)) {}
        ~Monitor() override {
            state_->alive = false;
            if (owner_.displays_ && state_->settings) owner_.displays_->remove(id_);
        }
        uint32_t displayID() const override { return id_; }
        bool applySettings(const VirtualMonitorSettings& settings) override {
            ++state_->applications;
            if (owner_.refuseSettings != 0) {
                if (owner_.refuseSettings > 0) --owner_.refuseSettings;
                return false;
            }
            const auto pixels = virtualMonitorPixels(settings, state_->descriptor);
            if (!pixels) return false;
            const bool shown = state_->settings.has_value();
            state_->settings = settings;
            if (owner_.displays_) {
                const DisplayRect bounds{shown ? owner_.displays_->facts(id_).bounds.x : owner_.nextX, 0,
                                         double(pixels->first), double(pixels->second)};
                if (shown) owner_.displays_->at(id_).facts.bounds = bounds;
                else owner_.displays_->add(id_, bounds);
            }
            return true;
        }
        std::vector<ScaledDisplayMode> modes() override {
            ++state_->modeReads;
            if (state_->offeredModes) return *state_->offeredModes;
            if (!state_->settings) return {};
            return {natural()};
        }
        std::optional<ScaledDisplayMode> currentMode() override {
            if (state_->current) return state_->current;
            if (!state_->settings) return std::nullopt;
            return natural();
        }
        int selectMode(const ScaledDisplayMode& mode) override {
            ++state_->selections;
            if (owner_.selectModeError) return owner_.selectModeError;
            state_->current = mode;
            return 0;
        }

    private:
        ScaledDisplayMode natural() const {
            const auto& s = *state_->settings;
            return {s.pointsWide, s.pointsHigh, pixelsAt(s.pointsWide, s.pixelsPerPoint),
                    pixelsAt(s.pointsHigh, s.pixelsPerPoint), s.refreshRate};
        }
        FakeVirtualMonitors& owner_;
        uint32_t id_;
        std::shared_ptr<State> state_;
    };

    std::unique_ptr<VirtualMonitor> make(const VirtualMonitorDescriptor& descriptor) override {
        auto state = std::make_shared<State>();
        state->descriptor = descriptor;
        const uint32_t id = nextID++;
        made.push_back(state);
        byID[id] = state;
        return std::make_unique<Monitor>(*this, id, state);
    }

    double pixelsPerPoint(double statedScale) override {
        statedScales.push_back(statedScale);
        return desktopScale ? *desktopScale : statedScale;
    }

    uint32_t nextID = 500;
    std::optional<double> desktopScale;
    std::vector<double> statedScales;  // every scale asked about
    double nextX = 1920;
    int refuseSettings = 0;
    int selectModeError = 0;
    std::vector<std::shared_ptr<State>> made;
    std::map<uint32_t, std::shared_ptr<State>> byID;

private:
    FakeDisplayConfiguration* displays_;
};

}  // namespace velkora::testing
