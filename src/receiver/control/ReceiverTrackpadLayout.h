#pragma once
// The sender's display layout for a receiver used as a trackpad: whether the sender offers it, whether
// it lets this receiver's input through, and the displays and cursor it reported. A layout is taken
// only while the receiver watches for it and every condition of the session holds; it is forgotten
// whenever one of them goes away. Main actor only; pure state.
#include <optional>
#include <vector>

#include "wire/TrackpadLayout.h"

namespace velkora {

class ReceiverTrackpadLayout {
public:
    // What the session knows when a layout arrives.
    struct Facts {
        bool connected = false;
        bool videoEnabled = true;
        bool windowModeActive = false;
        bool senderLocked = false;
        bool sessionConnected = false;  // the session's phase is connected
        bool localInputSurfaceOpen = false;
    };

    bool supported() const { return supported_; }
    bool controlGranted() const { return controlGranted_; }
    bool watching() const { return watching_; }
    bool inWindow() const { return inWindow_; }
    const std::vector<TrackpadDisplayGeometry>& displays() const { return displays_; }
    const std::optional<TrackpadPoint>& cursor() const { return cursor_; }

    // From each welcome; withdrawn support also withdraws control and forgets the layout.
    void setSupported(bool supported);
    void setControlGranted(bool granted);
    // Stops watching and forgets the displays and the cursor.
    void reset();
    // A layout the sender reported (no displays and no cursor for one that did not parse). Answers
    // whether the displays or the cursor changed.
    bool apply(const Facts& facts, std::vector<TrackpadDisplayGeometry> displays, std::optional<TrackpadPoint> cursor,
               bool inWindow);

private:
    bool supported_ = false;
    bool controlGranted_ = false;
    bool watching_ = false;
    bool inWindow_ = false;
    std::vector<TrackpadDisplayGeometry> displays_;
    std::optional<TrackpadPoint> cursor_;
};

}  // namespace velkora
