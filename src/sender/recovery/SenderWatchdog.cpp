#include "sender/recovery/SenderWatchdog.h"

namespace velkora {
namespace {
constexpr double kSilenceLimit = 5.0;
constexpr double kStallLimit = 5.0;
}  // namespace

WatchdogActions decideWatchdog(const WatchdogFacts& f) {
    using Outcome = WatchdogActions::Outcome;
    WatchdogActions actions;
    if (f.connectionReady && f.secondsSinceReceived > kSilenceLimit)
        actions.silence = f.directCableTCP ? Outcome::connectionLoss : Outcome::reconnect;
    if (f.connectionReady && f.pendingSends + f.pendingAudioSends > 0 && f.secondsSinceSendCompletion > kStallLimit) {
        actions.reportStall = !f.sendStallReported;
        actions.stall = f.directCableTCP ? Outcome::connectionLoss : Outcome::reconnect;
    }
    if (!f.connectionReady && f.everConnected && f.secondsDisconnected && *f.secondsDisconnected > kRedialWindowSeconds)
        actions.gone = true;
    return actions;
}

std::string watchdogSilentStatusText(std::string_view endpointName) {
    return std::string(endpointName) + " is silent — keeping the display (app in background or brief stall)";
}

std::string watchdogStallLogLine(int pendingSends) {
    return "watchdog: outbound writer stalled — pendingSends=" + std::to_string(pendingSends) + " idle for >5s — reconnecting";
}

std::string deviceGoneReason() {
    return "device gone for >" + std::to_string(kRedialWindowSeconds) + "s — ending session";
}

}  // namespace velkora
