#pragma once
// The sender's pointer as it reports it: "cursor" (position in fractions of the picture, visibility,
// sequence number, the workspace pane that holds it, or where it is instead when it is not on the shown
// display) and "cursorImg" (a PNG of the pointer, its hot spot and its size relative to the picture and in
// points). Stale and malformed messages are dropped without a word; what is accepted goes to the
// effects, which hand it to the main actor. The pointer's size inside its pane is worked out from the
// pane's scale and the image's size in points and handed on only when it changes. Receiver queue only.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "receiver/window/ReceiverVideoOutput.h"

namespace velkora {

class ReceiverCursorMessages {
public:
    struct Effects {
        std::function<void(double x, double y, bool visible)> cursor;
        std::function<void(ReceiverCursorImage)> image;
        // After each accepted "cursor": where to point while it is off the shown display (none while shown).
        std::function<void(std::optional<CursorLocatorTarget>)> offDisplay;
        std::function<void(std::optional<CursorPaneSize>)> paneSize;
    };
    // Bounds of a pointer picture; a larger one is dropped and the previous picture stays.
    static constexpr size_t kMaxImageBase64Bytes = 512 * 1024;
    static constexpr uint32_t kMaxImageSide = 1024;

    explicit ReceiverCursorMessages(Effects effects) : effects_(std::move(effects)) {}

    void handleCursor(const nlohmann::json& message);
    void handleCursorImage(const nlohmann::json& message);
    // A new connection: its sequence numbers start afresh and the pane and point sizes are forgotten.
    void resetForNewConnection() {
        lastCursorSeq_ = 0;
        paneScale_.reset();
        pointSize_.reset();
        publishedPaneSize_.reset();
    }
    // Accepted cursor messages since the last call.
    int64_t takeCursorUpdates() { return std::exchange(cursorUpdates_, 0); }

private:
    struct PaneScale {
        double kx = 0, ky = 0;
        int rotation = 0;
    };
    void publishPaneSize();

    const Effects effects_;
    std::optional<PaneScale> paneScale_;
    std::optional<std::pair<double, double>> pointSize_;
    std::optional<CursorPaneSize> publishedPaneSize_;
    uint64_t lastCursorSeq_ = 0;
    int64_t cursorUpdates_ = 0;
};

}  // namespace velkora
