/*
 * Turns a device's request into a change of its session or of the stored streaming settings. Text
 * values are first matched against known cases, and an unknown mode, profile or priority is
 * dropped without a reply. Mode requests produce an outcome that SenderDevices then applies to the
 * session. Profile and priority requests compute an outcome from the current settings; an accepted
 * one is stored before sessions restart, and any other makes the sender resend the state in force.
 */
#include "devices/sessions/DeviceRequests.h"

#include <optional>
#include <string>

#include "devices/host/LockScreenHandoffs.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/settings/SenderSettingsStore.h"
#include "devices/settings/StreamingSettingsChoices.h"
#include "foundation/Log.h"

namespace velkora {
namespace {

// The case of `E` among `cases` whose raw value is `text`.
template <class E, class Raw>
std::optional<E> requestedCase(const std::string& text, std::initializer_list<E> cases, Raw raw) {
    // The match is exact. Text outside the listed cases gives no value, and each caller decides
    // what that means.
    for (E c : cases)
        if (raw(c) == text) return c;
    return std::nullopt;
}

// A missing rate and an unknown one both come back as none, and neither stops the profile request
// it came with.
std::optional<CustomFrameRateSelection> requestedRate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    using C = CustomFrameRateSelection;
    return requestedCase<C>(*text, {C::automatic, C::fps30, C::fps60, C::fps90, C::fps120},
                            [](C c) { return rawValue(c); });
}

// Meant for outcomes that are not Apply: whatever is not RejectedAutomatic is named "unchanged",
// so callers rule out Apply first.
template <class Value>
std::string_view outcomeName(const RemoteStreamingSettingOutcome<Value>& outcome) {
    return std::holds_alternative<typename RemoteStreamingSettingOutcome<Value>::RejectedAutomatic>(outcome.outcome)
               ? "rejectedAutomatic"
               : "unchanged";
}

}  // namespace

void DeviceRequests::handle(const std::shared_ptr<DeviceSession>& session, const OwnerRequest& request) {
    if (!session) return;
    auto applyMode = [&](const DisplayModeChange& change) {
        devices_.applyDisplayModeOutcome(devices_.outcomeOf(change, session->id), session);
    };
    switch (request.kind) {
        case OwnerRequest::Kind::displayMode:
        case OwnerRequest::Kind::windowMode: {
            // A windowMode request ignores `value`. A displayMode request knows just "mirror" and
            // "extend", so "window" sent that way gives no mode and is dropped below.
            const std::optional<CaptureMode> mode =
                request.kind == OwnerRequest::Kind::windowMode ? std::optional(CaptureMode::window)
                : request.value == "mirror"                    ? std::optional(CaptureMode::mirror)
                : request.value == "extend"                    ? std::optional(CaptureMode::extend)
                                                               : std::nullopt;
            if (!mode) return;
            // A session already in Mirror that asks for Mirror again is not a switch, so its
            // hand-off ticket is neither issued nor discarded.
            const bool toMirror = *mode == CaptureMode::mirror && session->displayAssignment.mode != CaptureMode::mirror;
            const DisplayModeOutcome outcome = devices_.outcomeOf(
                devices_.displayModes().requestMode(*mode, session->id, devices_.checkUsablePhysicalDisplay()), session->id);
            if (toMirror) {
                // A ticket only for a switch that goes ahead: one left by a refused switch would give a later
                // session control without a grant. The session is rebuilt after this, so it still holds its
                // grant here.
                const auto* next = std::get_if<DeviceDisplayAssignment>(&outcome);
                // The switch goes ahead only if the outcome holds an assignment, that assignment
                // is Mirror, and it differs from the present one. Otherwise a ticket left from
                // earlier is discarded, which needs a device ID to find it by.
                if (next && next->mode == CaptureMode::mirror && !next->isEquivalent(session->displayAssignment))
                    handoffs_.issueMirrorSwitchHandoff(*session);
                else if (session->deviceID)
                    handoffs_.discard(*session->deviceID);
            }
            return devices_.applyDisplayModeOutcome(outcome, session);
        }
        case OwnerRequest::Kind::mirrorDisplay: {
            // An empty value means no particular display and is passed on as no preference.
            std::optional<MirrorSourcePreference> preference;
            if (!request.value.empty()) preference = MirrorSourcePreference::display(request.value);
            return applyMode(devices_.displayModes().selectMirrorDisplay(preference, session->id));
        }
        case OwnerRequest::Kind::videoEnabled:
            // `flag`: back to Window mode when turning on, keep the capture mode when turning off.
            if (request.enabled && request.flag) return devices_.resumeWindowMode(session);
            // The second argument is true only when turning off with `flag` set. Turning on
            // without `flag` passes (true, false), turning off with it (false, true), and turning
            // off without it (false, false).
            return devices_.setVideoEnabled(request.enabled, !request.enabled && request.flag);
        case OwnerRequest::Kind::streamingProfile: return profile(*session, request);
        case OwnerRequest::Kind::streamingPriority: return priority(*session, request);
        // Listed by name instead of under a default, so compilers that check enum switches can
        // point out a newly added kind.
        case OwnerRequest::Kind::inputRequest:
        case OwnerRequest::Kind::clipboard: return;
    }
}

void DeviceRequests::profile(DeviceSession& session, const OwnerRequest& request) {
    using P = StreamingProfile;
    const auto requested = requestedCase<P>(request.value, {P::efficiency, P::performance, P::custom},
                                            [](P p) { return rawValue(p); });
    if (!requested) return;
    const SenderRoleSettings& now = settings_.values();
    // The profile and custom frame rate are judged as a pair against the stored pair, with the
    // streaming mode deciding whether the device may change them.
    const auto outcome = profileRequestOutcome(now.streamingMode, {now.streamingProfile, now.customFrameRate}, *requested,
                                               requestedRate(request.extra));
    using Outcome = RemoteStreamingSettingOutcome<StreamingProfileSetting>;
    if (const auto* apply = std::get_if<Outcome::Apply>(&outcome.outcome)) {
        log("streamingSettings: profile request applied profile=" + std::string(rawValue(apply->value.profile)) +
            " customFrameRate=" + std::string(rawValue(apply->value.customFrameRate)));
        // Both values are stored before the single restart, so restarted sessions do not see a new
        // profile with an old frame rate.
        settings_.setStreamingProfile(apply->value.profile);
        settings_.setCustomFrameRate(apply->value.customFrameRate);
        return devices_.restartSessionsForStreamingSettings();
    }
    log("streamingSettings: profile request not applied outcome=" + std::string(outcomeName(outcome)) +
        " mode=" + std::string(settingsRawValue(now.streamingMode)));
    // The settings were left as they were, so no restart follows. A session without a sender has
    // nothing to resend through.
    if (session.sender) session.sender->resendStreamingState();
}

// Follows the same path as `profile`, with one value in place of a pair: match, compute the
// outcome, then store and restart, or log and resend.
void DeviceRequests::priority(DeviceSession& session, const OwnerRequest& request) {
    using P = StreamingPriority;
    const auto requested = requestedCase<P>(request.value, {P::balanced, P::preferFPS, P::preferLatency},
                                            [](P p) { return settingsRawValue(p); });
    if (!requested) return;
    const SenderRoleSettings& now = settings_.values();
    const auto outcome = priorityRequestOutcome(now.streamingMode, now.streamingPriority, *requested);
    using Outcome = RemoteStreamingSettingOutcome<StreamingPriority>;
    if (const auto* apply = std::get_if<Outcome::Apply>(&outcome.outcome)) {
        log("streamingSettings: priority request applied priority=" + std::string(settingsRawValue(apply->value)));
        // Stored first, because the restart is what brings the new priority into the sessions.
        settings_.setStreamingPriority(apply->value);
        return devices_.restartSessionsForStreamingSettings();
    }
    log("streamingSettings: priority request not applied outcome=" + std::string(outcomeName(outcome)) +
        " mode=" + std::string(settingsRawValue(now.streamingMode)));
    if (session.sender) session.sender->resendStreamingState();
}

}  // namespace velkora
