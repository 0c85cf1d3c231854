/*
 * Keeps one record per display id in a map, with a separate list for the order in which queries
 * answer. Changes go through a transaction, which collects origins, modes and mirrors in its own
 * maps and writes them into the owner's records only in `complete`, so queries see the old state
 * until then. The transaction refers back to its owner, which must outlive it. Hooks run inside
 * the calls that trigger them, on the caller's thread.
 */
#pragma once
// Displays held in memory: tests set each display's facts and order, and transactions move origins,
// modes and mirrors in place on complete. `failComplete` / `failBegin` make the next changes fail;
// `onComplete` lets a test disturb the result (a system that places a display elsewhere).
#include <functional>
#include <map>
#include <vector>

#include "platform/displays/DisplayConfiguration.h"

namespace velkora::testing {

class FakeDisplayConfiguration final : public DisplayConfiguration {
public:
    struct Display {
        DisplayID id = 0;
        DisplayFacts facts;
        std::vector<DisplayMode> modes;
    };

    // Adds an online, active, unmirrored display with a 60 Hz mode of its size.
    Display& add(DisplayID id, DisplayRect bounds, bool isMain = false) {
        Display display{id, {}, {}};
        display.facts.isOnline = true;
        display.facts.isActive = true;
        display.facts.bounds = bounds;
        // The mode id derives from the display id: display 3 with bounds of 1920 x 1080 gets mode
        // 30, 1920 x 1080 at 60.
        display.facts.mode = DisplayMode{id * 10, int(bounds.width), int(bounds.height), 60};
        display.facts.isMain = isMain;
        display.modes = {*display.facts.mode};
        // `order_` takes the id unconditionally, so an id must be new here or the lists would name
        // it twice.
        order_.push_back(id);
        // The reference points into a map node, so it survives later adds and ends with `remove`
        // of this id.
        return displays_[id] = display;
    }
    Display& at(DisplayID id) { return displays_.at(id); }
    void remove(DisplayID id) {
        displays_.erase(id);
        // Both containers must lose the id, since the list queries look up each ordered id with
        // `at`, which throws for an unknown one.
        std::erase(order_, id);
    }

    std::vector<DisplayID> activeDisplays() override {
        ++activeListReads;
        std::vector<DisplayID> ids;
        for (DisplayID id : order_)
            if (displays_.at(id).facts.isActive) ids.push_back(id);
        return ids;
    }
    std::vector<DisplayID> onlineDisplays() override {
        std::vector<DisplayID> ids;
        for (DisplayID id : order_)
            if (displays_.at(id).facts.isOnline) ids.push_back(id);
        return ids;
    }
    DisplayID mainDisplay() override {
        // The first flagged display in order wins; adding another main display does not clear
        // earlier flags.
        for (DisplayID id : order_)
            if (displays_.at(id).facts.isMain) return id;
        return 0;
    }
    DisplayFacts facts(DisplayID id) override {
        auto found = displays_.find(id);
        DisplayFacts facts = found == displays_.end() ? DisplayFacts{} : found->second.facts;
        // The hook edits a copy, so its changes reach this answer only, and it also runs for an
        // unknown id, with default facts.
        if (onFacts) onFacts(id, facts);
        return facts;
    }
    std::vector<DisplayMode> modes(DisplayID id) override {
        auto found = displays_.find(id);
        return found == displays_.end() ? std::vector<DisplayMode>{} : found->second.modes;
    }

    class Transaction final : public DisplayConfigurationTransaction {
    public:
        explicit Transaction(FakeDisplayConfiguration& owner) : owner_(owner) {}
        int configureOrigin(DisplayID display, int32_t x, int32_t y) override {
            // A later call for the same display replaces the earlier one; an unknown display is
            // accepted here and skipped in `complete`.
            origins_[display] = {double(x), double(y)};
            return 0;
        }
        int configureMode(DisplayID display, const DisplayMode& mode) override {
            modes_[display] = mode;
            return 0;
        }
        int configureMirror(DisplayID display, DisplayID of) override {
            mirrors_[display] = of;
            return 0;
        }
        int complete(DisplayConfigureOption option) override {
            owner_.completed.push_back(option);
            // The option is recorded even for a failing attempt, but no display has changed yet.
            if (owner_.failComplete) return owner_.failComplete;
            for (auto& [id, origin] : origins_) {
                auto found = owner_.displays_.find(id);
                if (found == owner_.displays_.end()) continue;
                found->second.facts.bounds.x = origin.x;
                found->second.facts.bounds.y = origin.y;
            }
            for (auto& [id, mode] : modes_) {
                auto found = owner_.displays_.find(id);
                // Only the current mode changes: the bounds keep their size and the mode list
                // stays as it was.
                if (found != owner_.displays_.end()) found->second.facts.mode = mode;
            }
            for (auto& [id, of] : mirrors_) {
                auto found = owner_.displays_.find(id);
                if (found == owner_.displays_.end()) continue;
                found->second.facts.mirrors = of;
                // An `of` of 0 ends mirroring; the flag is set on the mirroring display, not on
                // its target.
                found->second.facts.inMirrorSet = of ? 1 : 0;
            }
            // Runs last, so the test's changes override what the transaction wrote.
            if (owner_.onComplete) owner_.onComplete();
            return 0;
        }
        void cancel() override { ++owner_.cancelled; }

    private:
        FakeDisplayConfiguration& owner_;
        std::map<DisplayID, DisplayPoint> origins_;
        std::map<DisplayID, DisplayMode> modes_;
        std::map<DisplayID, DisplayID> mirrors_;
    };

    std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() override {
        if (failBegin) return nullptr;
        return std::make_unique<Transaction>(*this);
    }

    // Any nonzero value is returned by `complete` as it stands, until the test resets it.
    int failComplete = 0;
    bool failBegin = false;
    std::function<void()> onComplete;
    // Lets a test change what one reading of a display's facts answers (a display that goes away
    // between two looks).
    std::function<void(DisplayID, DisplayFacts&)> onFacts;
    std::vector<DisplayConfigureOption> completed;
    int cancelled = 0;
    int activeListReads = 0;

private:
    std::map<DisplayID, Display> displays_;
    std::vector<DisplayID> order_;
};

}  // namespace velkora::testing
