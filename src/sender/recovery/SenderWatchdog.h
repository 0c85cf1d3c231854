#pragma once
// What a sender session's watchdog makes of silence, decided from a snapshot of the session's facts:
// a receiver that stopped talking, an outbound writer that stopped draining, a device away too long.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

struct WatchdogFacts {
    bool connectionReady = false;
    double secondsSinceReceived = 0;
    double secondsSinceSendCompletion = 0;
    int pendingSends = 0;
    int pendingAudioSends = 0;
    bool sendStallReported = false;
    bool directCableTCP = false;  // the live path is a direct cable link and the transport is TCP
    bool everConnected = false;
    std::optional<double> secondsDisconnected;
};

struct WatchdogActions {
    enum class Outcome : uint8_t { none, connectionLoss, reconnect };
    Outcome silence = Outcome::none;
    bool reportStall = false;  // log the stall line and remember that it was logged
    Outcome stall = Outcome::none;
    bool gone = false;
    bool operator==(const WatchdogActions&) const = default;
};

// How long a session that had run keeps redialling its device after the connection went: long enough for
// a device whose program was killed to be started again and dialled back.
inline constexpr int kRedialWindowSeconds = 60;

WatchdogActions decideWatchdog(const WatchdogFacts& facts);

inline constexpr std::string_view kWatchdogSilenceLogLine = "watchdog: nothing from the phone for >5s — reconnecting";
inline constexpr std::string_view kSilentForReason = "silent for >5s";
inline constexpr std::string_view kOutboundStalledReason = "outbound writer stalled";
std::string watchdogSilentStatusText(std::string_view endpointName);
std::string watchdogStallLogLine(int pendingSends);
std::string deviceGoneReason();

}  // namespace velkora
