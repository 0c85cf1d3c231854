/*
 * Collects received frames, round trips and sender pings under one lock and turns them into the
 * telemetry keys of a stats message and the fields of a hello. Each makeTelemetry call closes the
 * window that noteFrame and noteRoundTrip have fed and opens the next, so the spacing of those
 * calls sets the window's length. noteHelloSent has to follow a hello that went out:
 * helloResendDue compares the current fields with what it recorded and stays false until there is
 * a first record.
 */
#include "adaptive/ReceiverAdaptiveState.h"

#include <algorithm>
#include <cmath>

namespace velkora {

// Built on the first call; the language makes that initialization happen once even when several
// threads arrive together.
ReceiverAdaptiveState& ReceiverAdaptiveState::shared() {
    static ReceiverAdaptiveState state;
    return state;
}

void ReceiverAdaptiveState::applyUseLessDataSettings(const UseLessDataSettings& settings) {
    with([&](ReceiverAdaptiveFields& fields) {
        fields.suggestionsEnabled = false;
        fields.trackerAnswer = settings.answer;
        // The stored count is capped at 2 and can only raise the remembered one: remembered 1 and
        // stored 0 stays 1, remembered 1 and stored 5 becomes 2.
        fields.trackerDismissals = std::max(fields.trackerDismissals, std::min<int64_t>(settings.dismissals, 2));
        // With this value helloFieldsOf leaves saveDataAnswer empty even when the settings hold an
        // answer.
        fields.reporting = UseLessDataReporting::preferenceOnly;
        fields.settings = settings;
    });
}

namespace {

constexpr double kAnnouncementLifetime = 6.0;

std::optional<NetworkCost::DataPreference> reportedPreference(DataPreference preference) {
    switch (preference) {
        case DataPreference::off: return NetworkCost::DataPreference::off;
        case DataPreference::on: return NetworkCost::DataPreference::on;
        case DataPreference::automatic: return NetworkCost::DataPreference::automatic;
    }
    return NetworkCost::DataPreference::automatic;
}

std::optional<NetworkCost::MeteredAnswer> reportedAnswer(DataSuggestionAnswer answer) {
    switch (answer) {
        case DataSuggestionAnswer::unanswered: return std::nullopt;
        case DataSuggestionAnswer::saveData: return NetworkCost::MeteredAnswer::saveData;
        case DataSuggestionAnswer::keepQuality: return NetworkCost::MeteredAnswer::keepQuality;
    }
    return std::nullopt;
}

// Takes the fields instead of locking, so it can run inside a `with` body. The mutex is not
// recursive, so calling helloFields() there would lock it twice.
AdaptiveHelloFields helloFieldsOf(const ReceiverAdaptiveFields& fields) {
    AdaptiveHelloFields hello;
    hello.effectiveRefreshHz = fields.effectiveRefreshHz;
    hello.telemetry = fields.effectiveRefreshHz.has_value();
    hello.cost = fields.pathReport;
    if (fields.reporting != UseLessDataReporting::none) hello.saveData = reportedPreference(fields.settings.preference);
    if (fields.reporting == UseLessDataReporting::preferenceAndAnswer) hello.saveDataAnswer = reportedAnswer(fields.settings.answer);
    return hello;
}

// The limit is exclusive: announced at 10.0, it is fresh at 15.9 and stale at 16.0. Without an
// announcement it is false.
bool announcementFreshIn(const ReceiverAdaptiveFields& fields, double now) {
    return fields.announcedAt && now - *fields.announcedAt < kAnnouncementLifetime;
}

}  // namespace

AdaptiveHelloResendGate::SenderView AdaptiveHelloResendGate::SenderView::of(const AdaptiveHelloFields& fields) {
    SenderView view;
    view.effectiveRefreshHz = fields.effectiveRefreshHz;
    view.telemetry = fields.effectiveRefreshHz && fields.telemetry;
    if (fields.cost) view.cost = fields.cost->cost;
    view.saveData = fields.saveData;
    // An empty optional also differs from unanswered and is copied as empty, so both cases compare
    // equal as none.
    if (fields.saveDataAnswer != NetworkCost::MeteredAnswer::unanswered) view.saveDataAnswer = fields.saveDataAnswer;
    return view;
}

void ReceiverAdaptiveState::setPathReport(const NetworkCost::EndpointReport& report) {
    with([&](ReceiverAdaptiveFields& fields) { fields.pathReport = report; });
}

void ReceiverAdaptiveState::noteFrame(double now) {
    with([&](ReceiverAdaptiveFields& fields) {
        // Only the first frame after a reset opens a window here; later windows are opened by
        // makeTelemetry.
        if (!fields.window.start) fields.window.start = now;
        ++fields.window.frames;
        fields.lastFrameAt = now;
    });
}

void ReceiverAdaptiveState::noteRoundTrip(double rttMs) {
    // A single NaN would otherwise stay in the jitter sum and in lastRTT, spoiling the following
    // difference too.
    if (!std::isfinite(rttMs) || rttMs < 0) return;
    with([&](ReceiverAdaptiveFields& fields) {
        auto& window = fields.window;
        // Jitter is the mean absolute change between neighbouring round trips: 20, 26 and 23 ms
        // give 6 + 3 = 9 over two samples, so 4.5 ms. The first round trip only sets the
        // reference.
        if (window.lastRTT) {
            window.jitterSum += std::fabs(rttMs - *window.lastRTT);
            ++window.jitterSamples;
        }
        window.lastRTT = rttMs;
    });
}

bool ReceiverAdaptiveState::announcesAdaptiveStreaming(const nlohmann::json& ping) {
    if (!ping.is_object()) return false;
    const auto adaptive = ping.find("adaptive");
    // The type is tested before the conversion because get throws on a string. Both 1 and 1.0
    // pass; true does not.
    return adaptive != ping.end() && adaptive->is_number() && adaptive->get<double>() == 1.0;
}

void ReceiverAdaptiveState::noteSenderPing(const nlohmann::json& message, double now) {
    const bool announced = announcesAdaptiveStreaming(message);
    with([&](ReceiverAdaptiveFields& fields) {
        // A ping without the announcement clears it at once instead of letting the earlier one run
        // out.
        fields.announcedAt = announced ? std::optional(now) : std::nullopt;
    });
}

bool ReceiverAdaptiveState::announcementFresh(double now) {
    return with([&](ReceiverAdaptiveFields& fields) { return announcementFreshIn(fields, now); });
}

nlohmann::ordered_json ReceiverAdaptiveState::makeTelemetry(std::optional<double> decodeP95Ms, double now,
                                                            const AdaptiveDeviceConditions& conditions) {
    return with([&](ReceiverAdaptiveFields& fields) {
        auto& window = fields.window;
        std::optional<AdaptiveReceiverTelemetry> telemetry;
        if (window.start) {
            const double elapsed = now - *window.start;
            // 120 frames in 2 s give 60 fps. A call after 0.3 s reports nothing, and its frames
            // are dropped with the window rather than carried into the next.
            if (elapsed >= 0.5 && elapsed <= 30) {
                telemetry.emplace();
                telemetry->windowSeconds = elapsed;
                telemetry->deliveredFPS = double(window.frames) / elapsed;
                if (decodeP95Ms && *decodeP95Ms > 0 && std::isfinite(*decodeP95Ms)) telemetry->decodeP95Ms = decodeP95Ms;
                if (window.jitterSamples > 0) telemetry->jitterMs = window.jitterSum / double(window.jitterSamples);
                telemetry->thermal = conditions.thermal;
                telemetry->lowPower = conditions.lowPower;
            }
        }
        window.start = now;
        window.frames = 0;
        window.jitterSum = 0;
        window.jitterSamples = 0;
        // Tested after the restart, so frames counted while the announcement was stale do not leak
        // into a later report.
        if (telemetry && announcementFreshIn(fields, now)) return telemetry->encode();
        return nlohmann::ordered_json::object();
    });
}

AdaptiveHelloFields ReceiverAdaptiveState::helloFields() {
    return with([](ReceiverAdaptiveFields& fields) { return helloFieldsOf(fields); });
}

void ReceiverAdaptiveState::noteHelloSent(const AdaptiveHelloFields& hello, double now) {
    with([&](ReceiverAdaptiveFields& fields) {
        // Records the hello that was passed in, not the current fields, so a change made between
        // building and sending it still shows up as a difference.
        fields.resendGate.lastSent = AdaptiveHelloResendGate::SenderView::of(hello);
        fields.resendGate.spacing.note(now);
    });
}

bool ReceiverAdaptiveState::helloResendDue(double now) {
    return with([&](ReceiverAdaptiveFields& fields) {
        const auto& gate = fields.resendGate;
        if (!gate.lastSent) return false;
        // The comparison uses the state at the time of the call, so a change that is undone before
        // the spacing allows a resend sends nothing.
        if (AdaptiveHelloResendGate::SenderView::of(helloFieldsOf(fields)) == *gate.lastSent) return false;
        return !gate.spacing.wait(now);
    });
}

// Settings, path report and the resend gate survive. Dropping lastRTT keeps the first round trip
// afterwards from counting as jitter against one from before the reset.
void ReceiverAdaptiveState::reset() {
    with([](ReceiverAdaptiveFields& fields) {
        fields.announcedAt.reset();
        fields.window.start.reset();
        fields.window.lastRTT.reset();
        fields.window.frames = 0;
        fields.window.jitterSum = 0;
        fields.window.jitterSamples = 0;
        fields.lastFrameAt.reset();
    });
}

}  // namespace velkora
