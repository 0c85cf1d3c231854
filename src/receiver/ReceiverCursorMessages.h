#pragma once
// The sender's pointer as it reports it: "cursor" (position in fractions of the picture, visibility,
// sequence number) and "cursorImg" (a PNG of the pointer, its hot spot and its size relative to the
// picture). Stale and malformed messages are dropped without a word; what is accepted goes to the
// effects, which hand it to the main actor. Receiver queue only.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "receiver/ReceiverVideoOutput.h"

namespace velkora {

class ReceiverCursorMessages {
public:
    struct Effects {
        std::function<void(double x, double y, bool visible)> cursor;
        std::function<void(ReceiverCursorImage)> image;
    };
    // Bounds of a pointer picture; a larger one is dropped and the previous picture stays.
    static constexpr size_t kMaxImageBase64Bytes = 512 * 1024;
    static constexpr uint32_t kMaxImageSide = 1024;

    explicit ReceiverCursorMessages(Effects effects) : effects_(std::move(effects)) {}

    void handleCursor(const nlohmann::json& message);
    void handleCursorImage(const nlohmann::json& message);
    // A new connection: its sequence numbers start afresh.
    void resetForNewConnection() { lastCursorSeq_ = 0; }
    // Accepted cursor messages since the last call.
    int64_t takeCursorUpdates() { return std::exchange(cursorUpdates_, 0); }

private:
    const Effects effects_;
    uint64_t lastCursorSeq_ = 0;
    int64_t cursorUpdates_ = 0;
};

}  // namespace velkora
