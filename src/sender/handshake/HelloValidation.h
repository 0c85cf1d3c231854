#pragma once
// The gate between a receiver's hello and the session: a hello that did not decode is only logged
// (throttled); one whose display size or scale lies outside fixed bounds ends the session.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/loglines/LogThrottle.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

enum class HelloField : uint8_t { pixelsWide, pixelsHigh, scale };
std::string_view wireKey(HelloField field);

struct HelloBoundsVerdict {
    enum class Kind : uint8_t { accepted, undecodable, refused };
    Kind kind = Kind::accepted;
    HelloField field = HelloField::pixelsWide;  // the first field out of range, for `refused`
    bool operator==(const HelloBoundsVerdict&) const = default;
};

// Width and height at most 32,768 (compared unsigned, so a negative size fails), scale finite and
// within 0.25 to 16.0; the first failing field decides.
HelloBoundsVerdict checkHelloBounds(const std::optional<DeviceHello>& hello);

std::string helloRefusedLogLine(HelloField field);
std::string unparseableControlLogLine(int64_t byteCount, int count);

// What the owner shows when a receiver described a display it cannot have.
inline constexpr std::string_view kDisplaySizeRefusedText =
    "Velkora stopped the session: the device described a display size it can't have. Update Velkora on the "
    "device, then connect again.";

// The throttled report of control payloads that could not be read: the first in a second is logged
// at once, the others of that second fold into one delayed line. Lives on `queue`.
class UnparseableControlLog : public std::enable_shared_from_this<UnparseableControlLog> {
public:
    using LogLine = std::function<void(std::string_view)>;
    UnparseableControlLog(Scheduler& queue, LogLine logLine);

    void record(int64_t byteCount);

private:
    Scheduler& queue_;
    LogLine logLine_;
    ThrottledLogPolicy<int64_t> policy_{1.0};
};

}  // namespace velkora
