/*
 * Turns the sender's JSON control messages into calls on the handlers the owner supplied. handle
 * parses a payload and dispatch matches its type; small messages are checked and delivered there,
 * larger ones by their own method. A chunk goes to handleChunk, which passes the rebuilt message
 * back to handle. Pings, pongs and chunks also update state kept between messages: the statistics,
 * the clock offset, the adaptive announcement and the partly assembled chunks. Handlers run
 * synchronously inside handle, in the order written, and an unset one is skipped.
 */
#include "receiver/ReceiverControlDispatcher.h"

#include <cmath>
#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "shell/UpdateRequired.h"

namespace velkora {
namespace {

// Both protocol bounds are inclusive: version 20 still counts as a sender without invitations and
// 21 does not, while version 12 is the first that is asked for audio and 11 is not.
constexpr int64_t kLastProtocolWithoutInvitations = 20;
constexpr int64_t kFirstProtocolWithAudioRequests = 12;
constexpr size_t kMaxFeatures = 20;
constexpr size_t kMaxFeatureNameLength = 32;

// Whether the first 20 entries of "features", each cut to 32 characters, hold `feature`; a list with
// anything but strings counts as empty.
bool listsFeature(const nlohmann::json& message, std::string_view feature) {
    auto features = message.find("features");
    if (features == message.end() || !features->is_array()) return false;
    // The type check covers the whole list, not just the part that is searched: a number as the
    // 25th entry makes the list count as empty even if the wanted name comes first.
    for (const auto& entry : *features)
        if (!entry.is_string()) return false;
    // The names asked for in this file are all shorter than 32 bytes, so cutting a longer entry
    // cannot turn it into a match.
    for (size_t i = 0; i < features->size() && i < kMaxFeatures; ++i)
        if (std::string_view((*features)[i].get_ref<const std::string&>()).substr(0, kMaxFeatureNameLength) == feature)
            return true;
    return false;
}

// The names of a feature list under `key`: its first `limit` entries, each cut to 32 characters; a list
// with anything but strings gives none.
void addFeatureNames(const nlohmann::json& message, const char* key, size_t limit, std::set<std::string>& names) {
    // Names are added to what the set already holds, so two lists can be merged by two calls and
    // duplicates collapse. A missing or malformed list leaves the set as it was.
    auto features = message.find(key);
    if (features == message.end() || !features->is_array()) return;
    for (const auto& entry : *features)
        if (!entry.is_string()) return;
    for (size_t i = 0; i < features->size() && i < limit; ++i)
        names.insert((*features)[i].get<std::string>().substr(0, kMaxFeatureNameLength));
}

}  // namespace

// Handlers may be left empty, but both clocks must be set: they are called without a test, and
// calling an empty std::function throws.
ReceiverControlDispatcher::ReceiverControlDispatcher(Handlers handlers, Clocks clocks)
    : handlers_(std::move(handlers)), clocks_(std::move(clocks)) {}

void ReceiverControlDispatcher::handle(std::string_view payload) {
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of
    // throwing, and the next line drops it.
    auto message = nlohmann::json::parse(payload, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    dispatch(type->get<std::string>(), message, payload);
}

// Compares the type with one name after another and returns at the match; an unknown type falls
// off the end without effect. The original payload travels along for handlers that want the text
// rather than the parsed object.
void ReceiverControlDispatcher::dispatch(const std::string& type, const nlohmann::json& message,
                                         std::string_view payload) {
    if (type == "chunk") return handleChunk(message);
    if (type == "pong") return handlePong(message);
    if (type == "ping") {
        auto adaptive = message.find("adaptive");
        // Both 1 and 1.0 count as the announcement, but true does not, since a JSON boolean is not
        // a number. Each ping overwrites the stored time, so one without the announcement clears
        // it.
        const bool announced = adaptive != message.end() && adaptive->is_number() && adaptive->get<double>() == 1.0;
        adaptiveAnnouncedAt_ = announced ? std::optional(clocks_.mediaSeconds()) : std::nullopt;
        return statistics_.apply(message);
    }
    if (type == "textCaret") {
        auto caret = decodeTextCaret(message);
        if (caret && handlers_.textCaret) handlers_.textCaret(*caret);
        return;
    }
    if (type == "displayState") {
        auto state = message.find("state");
        if (state == message.end() || !state->is_string()) return;
        // Any other word is dropped instead of being read as running.
        if (*state != "paused" && *state != "running") return;
        if (handlers_.displayPaused) handlers_.displayPaused(*state == "paused");
        return;
    }
    if (type == "welcome") return handleWelcome(message);
    if (type == "closing") {
        log("Mac explicitly closed the session");
        if (handlers_.senderClosed) handlers_.senderClosed();
        return;
    }
    if (type == "sessionInvite") {
        if (handlers_.sessionInvite) handlers_.sessionInvite(message);
        return;
    }
    if (type == "sessionInviteCancel") {
        auto id = message.find("id");
        if (id != message.end() && id->is_string() && handlers_.sessionInviteCancel)
            handlers_.sessionInviteCancel(id->get<std::string>());
        return;
    }
    if (type == "displayModeState") {
        auto mode = message.find("mode");
        if (mode == message.end() || !mode->is_string()) return;
        // The mode text is not checked against a list: "window" gives true and any other string
        // false, and the last handler gets the text itself. The workspace model hears of the
        // change before the display mode is reported.
        if (handlers_.workspaceEvent) handlers_.workspaceEvent({WorkspaceEvent::Mode{*mode == "window"}});
        if (handlers_.windowMode) handlers_.windowMode(*mode == "window");
        if (handlers_.displayModeState) handlers_.displayModeState(mode->get<std::string>());
        return;
    }
    if (type == "videoState") {
        auto state = parseVideoStateMessage(message);
        if (state && handlers_.videoState) handlers_.videoState(*state);
        return;
    }
    if (type == "mirrorUnavailable") {
        if (handlers_.mirrorUnavailable) handlers_.mirrorUnavailable();
        return;
    }
    if (type == "streamingPriorityState") {
        auto priority = message.find("priority");
        if (priority == message.end() || !priority->is_string()) return;
        const auto& text = priority->get_ref<const std::string&>();
        // Only these three spellings are passed on, so the handler never sees an unknown priority.
        if (text != "auto" && text != "preferFPS" && text != "preferLatency") return;
        if (handlers_.streamingPriority) handlers_.streamingPriority(text);
        return;
    }
    if (type == "inputReset") {
        if (handlers_.inputReset) handlers_.inputReset();
        return;
    }
    if (type == "allowInputState") {
        // The boolean is required even when a named state is present. A recognised name then wins
        // over it; without one, true becomes allowed and false becomes off. So "allowed": true
        // with no "state" reports allowed.
        auto allowed = message.find("allowed");
        if (allowed == message.end() || !allowed->is_boolean()) return;
        auto state = message.find("state");
        std::optional<SessionInputWireState> named;
        if (state != message.end() && state->is_string()) named = enumFromRaw<SessionInputWireState>(state->get<std::string>());
        if (handlers_.allowInputState)
            handlers_.allowInputState(named ? *named
                                            : (allowed->get<bool>() ? SessionInputWireState::allowed : SessionInputWireState::off));
        return;
    }
    if (type == "audioState") {
        auto enabled = parseAudioState(message);
        if (enabled && handlers_.audioState) handlers_.audioState(*enabled);
        return;
    }
    if (type == "streamCodecState") {
        auto state = parseStreamCodecStateMessage(message);
        if (!state) return;
        // Logged whether or not a handler is set.
        log("effective codec: " + std::string(rawValue(state->codec)) + " reason: " + state->reason);
        if (handlers_.streamCodecState) handlers_.streamCodecState(*state);
        return;
    }
    if (type == "extendShapeState") {
        // A message without a valid shape is dropped whole. The desktop size is optional, and only
        // whether it could be read is passed on, not the size.
        auto shape = parseExtendShapePreference(message);
        if (shape && handlers_.extendShapeState)
            handlers_.extendShapeState(*shape, parseExtendDesktopSize(message).has_value());
        return;
    }
    if (type == "maxFPSState") {
        auto state = MaxFPSStateUpdate::parse(message);
        if (state && handlers_.maxFPSState) handlers_.maxFPSState(*state);
        return;
    }
    if (type == "mirrorDisplayState") {
        auto state = MirrorDisplayStateUpdate::parse(message);
        if (state && handlers_.mirrorDisplayState) handlers_.mirrorDisplayState(*state);
        return;
    }
    if (type == "streamingProfileState") {
        auto report = parseStreamingProfileState(message);
        if (report && handlers_.streamingProfileState) handlers_.streamingProfileState(*report);
        return;
    }
    if (type == "remoteEndpoints") {
        // Hands over the text instead of the parsed object. The view owns nothing, so a handler
        // that keeps the text must copy it.
        if (handlers_.remoteEndpoints) handlers_.remoteEndpoints(payload);
        return;
    }
    if (type == "wakeInfo") {
        auto report = parseWakeInfoMessage(message);
        if (report && handlers_.wakeInfo) handlers_.wakeInfo(*report);
        return;
    }
    if (type == "promoteInteractiveWakeResult") return handlePromoteWakeResult(message);
    if (type == "receiverUI") {
        auto update = ReceiverUIPreferenceUpdate::decode(message);
        if (update && handlers_.receiverUIPreferences) handlers_.receiverUIPreferences(*update);
        return;
    }
    if (type == "smartTouchProbeResult") {
        auto result = parseSmartTouchProbeResult(message);
        if (result && handlers_.smartTouchProbeResult) handlers_.smartTouchProbeResult(*result);
        return;
    }
    if (type == "macDisplaySleep") {
        auto asleep = parseSenderDisplaySleep(message);
        if (asleep && handlers_.displaySleep) handlers_.displaySleep(*asleep);
        return;
    }
    if (type == "macLockState") {
        auto notice = decodeSenderLockNotice(message);
        if (!notice) return;
        if (handlers_.lockNotice) handlers_.lockNotice(*notice);
        // The workspace model gets a plain yes or no: every state other than unlocked counts as
        // locked. The full notice goes to lockNotice first.
        if (handlers_.workspaceEvent)
            handlers_.workspaceEvent({WorkspaceEvent::SenderLock{notice->state != ScreenPrivacy::unlocked}});
        return;
    }
    if (type == "lockScreenInputRefused") {
        auto refusal = parseLockScreenInputRefused(message);
        if (refusal && handlers_.lockScreenInputRefused) handlers_.lockScreenInputRefused(*refusal);
        return;
    }
    if (type == "trackpadLayoutState") {
        if (handlers_.trackpadLayoutState) handlers_.trackpadLayoutState(message);
        return;
    }
    if (type == "updateRequired") {
        // Reported before the optional fields are read, so a message with neither text nor store
        // still marks the sender as incompatible.
        if (handlers_.senderIncompatible) handlers_.senderIncompatible();
        auto text = message.find("message");
        auto store = message.find("store");
        const std::string shown = text != message.end() && text->is_string()
                                      ? text->get<std::string>()
                                      : "Update Velkora to keep using your second display.";
        // The store value is not given to the handler directly; updatePromptLink chooses the link,
        // also when the value is missing or not a string.
        const auto link = updatePromptLink(store != message.end() && store->is_string()
                                               ? std::optional<std::string>(store->get<std::string>())
                                               : std::nullopt);
        if (handlers_.updateRequired) handlers_.updateRequired(shown, link);
        return;
    }
}

// Feeds one chunk to the assembler and, once a message is complete, sends it through handle as if
// it had arrived whole.
void ReceiverControlDispatcher::handleChunk(const nlohmann::json& message) {
    // Tested before the assembler is touched, so chunks from a session that is not admitted take
    // up no memory there. An unset sessionAdmitted counts as not admitted.
    if (!handlers_.sessionAdmitted || !handlers_.sessionAdmitted()) return;
    auto result = chunks_.add(message, clocks_.mediaSeconds());
    using Kind = ControlChunkAssembler::AddResult::Kind;
    if (result.kind == Kind::failed) {
        log("control chunk dropped: " + std::string(result.reason));
        return;
    }
    // What remains besides failed and complete leaves nothing to deliver yet.
    if (result.kind != Kind::complete) return;
    // Parsed here only to look at the type; handle parses the bytes again. If they are not valid
    // JSON, this test lets them through and handle drops them.
    auto whole = nlohmann::json::parse(result.bytes.begin(), result.bytes.end(), nullptr, false);
    if (whole.is_object()) {
        auto type = whole.find("type");
        // This also limits the recursion: handle calls itself through this method at most once per
        // payload.
        if (type != whole.end() && type->is_string() && *type == "chunk") return;  // never a chunk in a chunk
    }
    handle(std::string_view(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size()));
}

// A pong lacking either number adds no sample. The wall clock is read when the message is handled,
// so time spent waiting before this call is part of the sample.
void ReceiverControlDispatcher::handlePong(const nlohmann::json& message) {
    auto sent = message.find("t"), sender = message.find("mt");
    if (sent == message.end() || sender == message.end() || !sent->is_number() || !sender->is_number()) return;
    const double t = sent->get<double>(), mt = sender->get<double>();
    if (!std::isfinite(t) || !std::isfinite(mt)) return;
    clock_.addPong(t, mt, clocks_.wallMs());
}

// Turns the answer into one line of text for both the log and the handler. Success with
// assertionID 42 gives "Success (assertionID=42)"; a failure without a code gives "Failed: -1".
void ReceiverControlDispatcher::handlePromoteWakeResult(const nlohmann::json& message) {
    // Reads a whole number or gives the fallback. A value written as 3.0 is a floating-point
    // number in JSON terms and also gives the fallback.
    auto integer = [&](const char* key, int64_t fallback) {
        auto found = message.find(key);
        if (found == message.end() || !found->is_number_integer()) return fallback;
        // nlohmann counts unsigned values as integers too, so one above INT64_MAX is caught here
        // before the conversion could wrap it to a negative number.
        if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t(INT64_MAX)) return fallback;
        return found->get<int64_t>();
    };
    // Only the boolean true is a success; a missing field or another type reads as a failure.
    auto success = message.find("success");
    const std::string result = success != message.end() && success->is_boolean() && success->get<bool>()
                                   ? "Success (assertionID=" + std::to_string(integer("assertionID", 0)) + ")"
                                   : "Failed: " + std::to_string(integer("code", -1));
    log("wakeDebug: promoteInteractiveWake result=" + result);
    if (handlers_.promoteInteractiveWakeResult) handlers_.promoteInteractiveWakeResult(result);
}

// Reports the sender's version and features first, then draws conclusions from the version.
// Several can apply: version 0 triggers legacySender, senderIncompatible, senderTooOld and
// senderWithoutAudio; version 12 triggers legacySender and sendAudioRequest; version 21 triggers
// sendAudioRequest alone.
void ReceiverControlDispatcher::handleWelcome(const nlohmann::json& message) {
    // A version that is missing or not an integer counts as 1.
    int64_t version = 1;
    if (auto found = message.find("pv"); found != message.end()) {
        // Huge values are held at INT64_MAX. Converted directly, they could turn negative and make
        // a newer sender look like one without a usable protocol. The unsigned test must come
        // first because is_number_integer is true for unsigned values as well.
        if (found->is_number_unsigned())
            version = found->get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(found->get<uint64_t>());
        else if (found->is_number_integer())
            version = found->get<int64_t>();
    }
    if (handlers_.welcome) handlers_.welcome(version, listsFeature(message, "preserveCaptureMode"));
    // The four values fill SenderWelcomeFeatures by position, so their order must follow the order
    // of its fields.
    if (handlers_.welcomeFeatures)
        handlers_.welcomeFeatures({listsFeature(message, "window"), listsFeature(message, "textCaret"),
                                   listsFeature(message, "exactKeyModifiers"), listsFeature(message, "scrollAtCursor")});
    if (handlers_.trackpadLayoutSupported) handlers_.trackpadLayoutSupported(listsFeature(message, "trackpadLayout"));
    if (handlers_.workspaceEvent) {
        WorkspaceEvent::Features features;
        addFeatureNames(message, "features", kMaxFeatures, features.names);
        // The second list counts only when the first one names "window"; at most 8 of its entries
        // join the same set.
        if (features.names.count("window")) addFeatureNames(message, "workspaceFeatures", 8, features.names);
        handlers_.workspaceEvent({std::move(features)});
    }
    if (handlers_.remoteEndpointsWanted) handlers_.remoteEndpointsWanted(listsFeature(message, "remoteEndpoints"));
    // Sent after the features event, and only when the field is a boolean. A welcome without it
    // sends no privacy shield event at all, which differs from sending false.
    if (auto shield = message.find("privacyShield");
        shield != message.end() && shield->is_boolean() && handlers_.workspaceEvent)
        handlers_.workspaceEvent({WorkspaceEvent::PrivacyShield{shield->get<bool>()}});
    // Called on each welcome, with no value when the name is missing, so a name from an earlier
    // welcome can be cleared.
    if (handlers_.senderUserName) {
        auto user = message.find("user");
        handlers_.senderUserName(user != message.end() && user->is_string() ? std::optional(user->get<std::string>())
                                                                             : std::nullopt);
    }
    // A welcome without a version counts as 1 and so lands here, but it stays above the limit of 0
    // used below.
    if (version <= kLastProtocolWithoutInvitations && handlers_.legacySender) handlers_.legacySender();
    // A sender that speaks no usable protocol cannot be reconnected to.
    if (version <= 0 && handlers_.senderIncompatible) handlers_.senderIncompatible();
    if (version <= 0 && handlers_.senderTooOld) handlers_.senderTooOld();
    // Exactly one of the two audio branches applies to each welcome, so the receiver either sends
    // its audio wish or learns that this sender has no audio.
    if (version >= kFirstProtocolWithAudioRequests) {
        if (handlers_.sendAudioRequest) handlers_.sendAudioRequest();
    } else if (handlers_.senderWithoutAudio) {
        handlers_.senderWithoutAudio();
    }
}

}  // namespace velkora
