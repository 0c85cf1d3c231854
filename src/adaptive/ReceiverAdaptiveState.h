#pragma once
// The receiver's adaptive-streaming state, one for the process: the screen's effective refresh rate,
// the cost of the receiver's path, what the receiver reports and suggests about using less data, the
// telemetry window fed by received frames and round trips, and whether the sender announced that it
// adapts. It answers what goes into each "hello" and "stats" and when the hello must be sent again.
// Times are monotonic seconds. Every access holds the state's lock (`with`); nothing here calls out while
// holding it.
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveReceiverReports.h"
#include "adaptive/UseLessDataSettings.h"
#include "foundation/IntervalThrottle.h"

namespace velkora {

enum class UseLessDataReporting { none, preferenceOnly, preferenceAndAnswer };

// Frames and round-trip changes since the window started.
struct AdaptiveReceiverTelemetryWindow {
    std::optional<double> start;
    int64_t frames = 0;
    std::optional<double> lastRTT;  // ms; kept across windows so jitter continues
    double jitterSum = 0;           // ms
    int64_t jitterSamples = 0;
    bool operator==(const AdaptiveReceiverTelemetryWindow&) const = default;
};

// What the last hello told the sender, as far as the sender can tell it apart: the interface of the path
// and its reachability are not part of it.
struct AdaptiveHelloResendGate {
    struct SenderView {
        std::optional<int> effectiveRefreshHz;
        bool telemetry = false;
        std::optional<NetworkCost::CostEvidence> cost;
        std::optional<NetworkCost::DataPreference> saveData;
        std::optional<NetworkCost::MeteredAnswer> saveDataAnswer;  // unanswered counts as none
        bool operator==(const SenderView&) const = default;

        static SenderView of(const AdaptiveHelloFields& fields);
    };
    static constexpr double kMinimumInterval = 5.0;
    std::optional<SenderView> lastSent;
    IntervalThrottle<double, double> spacing{kMinimumInterval};
};

// The device's own conditions at the time a telemetry window closes.
struct AdaptiveDeviceConditions {
    AdaptiveThermalLevel thermal = AdaptiveThermalLevel::nominal;
    bool lowPower = false;
};

struct ReceiverAdaptiveFields {
    std::optional<int> effectiveRefreshHz;
    UseLessDataSettings settings;
    // The suggestion tracker's memory of the user's answer and dismissals.
    DataSuggestionAnswer trackerAnswer = DataSuggestionAnswer::unanswered;
    int64_t trackerDismissals = 0;
    bool suggestionsEnabled = false;
    UseLessDataReporting reporting = UseLessDataReporting::none;
    std::optional<NetworkCost::EndpointReport> pathReport;
    AdaptiveHelloResendGate resendGate;
    std::optional<double> announcedAt;  // the sender's last ping with "adaptive": 1
    AdaptiveReceiverTelemetryWindow window;
    std::optional<double> lastFrameAt;
};

class ReceiverAdaptiveState {
public:
    static ReceiverAdaptiveState& shared();

    template <class F>
    auto with(F&& body) -> decltype(body(std::declval<ReceiverAdaptiveFields&>())) {
        std::lock_guard lock(mutex_);
        return body(fields_);
    }
    ReceiverAdaptiveFields snapshot() {
        return with([](ReceiverAdaptiveFields& fields) { return fields; });
    }

    // A fresh start of the receiver role (or a changed choice): suggestions off until the stream shows a
    // need, the stored answer and dismissals (never fewer than already seen) kept, only the preference
    // reported.
    void applyUseLessDataSettings(const UseLessDataSettings& settings);

    // The receiver's own path changed.
    void setPathReport(const NetworkCost::EndpointReport& report);
    // A received video sample the receiver shows.
    void noteFrame(double now);
    // A control round trip in ms; negative or non-finite values are ignored.
    void noteRoundTrip(double rttMs);
    // Every "ping" of the sender: "adaptive" the number 1 announces adaptive streaming, anything else
    // withdraws it.
    void noteSenderPing(const nlohmann::json& message, double now);
    static bool announcesAdaptiveStreaming(const nlohmann::json& ping);
    // The sender announced adaptive streaming less than 6 s ago.
    bool announcementFresh(double now);
    // The keys to merge into the next "stats": the window closed now, when it lasted 0.5...30 s and the
    // announcement is fresh; else nothing. The window restarts either way. `conditions` are read by the
    // caller before this takes the lock.
    nlohmann::ordered_json makeTelemetry(std::optional<double> decodeP95Ms, double now,
                                         const AdaptiveDeviceConditions& conditions);
    // The fields for the next hello.
    AdaptiveHelloFields helloFields();
    void noteHelloSent(const AdaptiveHelloFields& fields, double now);
    // Whether what the sender would see differs from the last hello, at most once every 5 s.
    bool helloResendDue(double now);
    // The receiver reset its video pipeline: the announcement, the window and the last frame are forgotten.
    void reset();

private:
    std::mutex mutex_;
    ReceiverAdaptiveFields fields_;
};

}  // namespace velkora
