#pragma once
// The computer's displays as the desktop arranges them, and changes to that arrangement. A display is
// one monitor of the desktop, named by a DisplayID that stays put while it is connected; bounds are in
// global coordinates with the main display at (0, 0). Changes go through a transaction: configure
// origins, modes or mirroring, then complete (all at once) or cancel.
// Every method may be called from any thread; the answers are read fresh from the system each time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct DisplayMode {
    uint32_t id = 0;  // the system's handle of the mode; 0 for a display without one of its own
    int width = 0;    // pixels
    int height = 0;
    double refreshRate = 0;  // Hz; 0 when unknown
    bool operator==(const DisplayMode&) const = default;
};

// One display's state at the moment it was read. A display that is gone reads offline and inactive,
// with empty bounds and no mode.
struct DisplayFacts {
    bool isOnline = false;       // connected
    bool isActive = false;       // shown (driven, or one of the desktop's own monitors)
    DisplayRect bounds;          // global coordinates
    std::optional<DisplayMode> mode;
    int inMirrorSet = 0;         // 1: mirrors another display; 0: does not; other values: not known
    DisplayID mirrors = 0;       // the display this one shows a copy of; 0 for none
    bool isMain = false;
    bool isBuiltin = false;      // a panel built into the computer
    std::string name;            // the system's name of the display, "" when it has none
};

// How long a completed change lasts.
enum class DisplayConfigureOption : uint8_t { forSession, permanently };

class DisplayConfigurationTransaction {
public:
    virtual ~DisplayConfigurationTransaction() = default;
    // Each returns 0, or the system's error code for a request it cannot even record.
    virtual int configureOrigin(DisplayID display, int32_t x, int32_t y) = 0;
    virtual int configureMode(DisplayID display, const DisplayMode& mode) = 0;
    // `of` 0 stops mirroring.
    virtual int configureMirror(DisplayID display, DisplayID of) = 0;
    // Applies every recorded change; 0, or the system's error code.
    virtual int complete(DisplayConfigureOption option) = 0;
    virtual void cancel() = 0;
};

class DisplayConfiguration {
public:
    virtual ~DisplayConfiguration() = default;

    // Displays that are shown, in the system's order.
    virtual std::vector<DisplayID> activeDisplays() = 0;
    // Displays that are connected, shown or not.
    virtual std::vector<DisplayID> onlineDisplays() = 0;
    // The main display; 0 when there is none.
    virtual DisplayID mainDisplay() = 0;
    virtual DisplayFacts facts(DisplayID display) = 0;
    // Every mode the display can take; empty for a display that has no modes of its own.
    virtual std::vector<DisplayMode> modes(DisplayID display) = 0;
    // None when no change can be started now.
    virtual std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() = 0;
};

}  // namespace velkora
