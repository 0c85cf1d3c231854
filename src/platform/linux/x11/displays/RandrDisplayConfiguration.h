#pragma once
// The desktop's displays through X RandR 1.5. A display is a RandR monitor; its DisplayID is the XID of
// the monitor's first output, or the monitor's name atom when it has no output (a monitor we added). The
// primary monitor is the main display and its top-left corner is (0, 0) of the global coordinates.
// Monitors scanned out by one CRTC, or covering the same rectangle, form a mirror set: each mirrors the
// primary monitor when it is in the set, else the set's lowest ID.
// A monitor driven by a CRTC moves by the CRTC's position; one without outputs by re-setting the monitor.
// Mirroring puts a display at the other's origin (a set when both are one size); leaving a set puts it to
// the right of everything else.
// The framebuffer grows (or shrinks) to hold the new arrangement, and everything shifts so that no
// display sits at a negative position. X keeps no arrangement a program can save for later sessions, so
// a change "for the session" and one "permanently" are the same live change.
// Thread-safe: one connection, used under a lock; every call reads the server afresh.
#include <memory>
#include <mutex>
#include <string>

#include "platform/displays/DisplayConfiguration.h"

struct xcb_connection_t;

namespace velkora {

class RandrDisplayConfiguration final : public DisplayConfiguration {
public:
    // `displayName` like ":0"; empty uses $DISPLAY. `connected()` tells whether the server answered and
    // has RandR 1.5; when it does not, every display list is empty and no change can begin.
    explicit RandrDisplayConfiguration(const std::string& displayName);
    ~RandrDisplayConfiguration() override;
    RandrDisplayConfiguration(const RandrDisplayConfiguration&) = delete;
    RandrDisplayConfiguration& operator=(const RandrDisplayConfiguration&) = delete;

    bool connected() const { return connection_ != nullptr; }

    std::vector<DisplayID> activeDisplays() override;
    std::vector<DisplayID> onlineDisplays() override;
    DisplayID mainDisplay() override;
    DisplayFacts facts(DisplayID display) override;
    std::vector<DisplayMode> modes(DisplayID display) override;
    std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() override;

    struct Topology;  // one reading of the server, inside the .cpp
    struct MonitorState;

private:
    class Transaction;
    std::unique_ptr<Topology> readLocked();
    template <class Keep>
    std::vector<DisplayID> listLocked(Keep keep);
    struct ChangeSet;
    int applyLocked(const ChangeSet& changes);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    double millimetresPerPixelX_ = 0;
    double millimetresPerPixelY_ = 0;
};

}  // namespace velkora
