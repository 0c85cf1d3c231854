/*
 * Turns one control payload from the sender into calls on the receiver's handlers. handle parses
 * the text, looks its "type" up in kRoutes and runs that route's reader, or gives an unlisted type
 * to the workspace decoder. Readers check the fields they need and call the handlers that are set.
 * A "chunk" gathers pieces and feeds the whole text back into handle, so one call can run inside
 * another. The chunk assembler, the clock estimate and the statistics carry over from message to
 * message.
 */
#include "receiver/control/ReceiverControlDispatcher.h"
#include "adaptive/ReceiverAdaptiveState.h"

#include <cmath>
#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"
#include "foundation/Log.h"
#include "foundation/WireJSON.h"
#include "shell/UpdateRequired.h"
#include "wire/ControlMessageParse.h"
#include "workspace/client/events/WorkspaceMessageDecoder.h"

namespace velkora {
namespace {

// A welcome with version 20 or lower also runs legacySender; 21 is the first that does not.
constexpr int64_t kLastProtocolWithoutInvitations = 20;
// From version 12 on a welcome leads to sendAudioRequest; 11 and below run senderWithoutAudio
// instead.
constexpr int64_t kFirstProtocolWithAudioRequests = 12;
// Entries past the 20th are not compared, yet a non-string among them still makes the whole list
// count as empty.
constexpr size_t kMaxFeatures = 20;
// substr counts bytes, so a name is cut after 32 bytes, and a feature whose own name is longer
// than that could not be matched.
constexpr size_t kMaxFeatureNameLength = 32;
// The most characters of the sender's reason for its codec that a log line shows.
constexpr size_t kMaxLoggedReasonCharacters = 64;

// Whether the first 20 entries of "features", each cut to 32 characters, hold `feature`; a list with
// anything but strings counts as empty.
bool listsFeature(const nlohmann::json& message, std::string_view feature) {
    auto features = message.find("features");
    if (features == message.end() || !features->is_array()) return false;
    // The whole list is checked before an entry is read, because get_ref throws on a value that is
    // not a string.
    for (const auto& entry : *features)
        if (!entry.is_string()) return false;
    for (size_t i = 0; i < features->size() && i < kMaxFeatures; ++i)
        if (std::string_view((*features)[i].get_ref<const std::string&>()).substr(0, kMaxFeatureNameLength) == feature)
            return true;
    return false;
}

// The names of a feature list under `key`: its first `limit` entries, each cut to 32 characters; a list
// with anything but strings gives none.
void addFeatureNames(const nlohmann::json& message, const char* key, size_t limit, std::set<std::string>& names) {
    // Names go into the caller's set, so lists read one after the other merge and a name in both
    // is held once.
    auto features = message.find(key);
    if (features == message.end() || !features->is_array()) return;
    for (const auto& entry : *features)
        if (!entry.is_string()) return;
    for (size_t i = 0; i < features->size() && i < limit; ++i)
        names.insert((*features)[i].get<std::string>().substr(0, kMaxFeatureNameLength));
}

}  // namespace

ReceiverControlDispatcher::ReceiverControlDispatcher(Handlers handlers, Clocks clocks)
    : handlers_(std::move(handlers)), clocks_(std::move(clocks)) {}

// Gives 0 without a media clock, so the log limits still get a time. readPing and readChunk call
// the clock directly, so it has to be set before those messages arrive.
double ReceiverControlDispatcher::now() const { return clocks_.mediaSeconds ? clocks_.mediaSeconds() : 0; }

namespace {

// Gives the number behind a part, so that several can be joined with | into one mask, as "welcome"
// does with four.
constexpr unsigned part(ReceiverControlPart p) { return unsigned(p); }

// Hands a message that read well to its handler, when someone listens.
template <class Value, class Handler>
void handOn(const std::optional<Value>& value, const Handler& handler) {
    if (value && handler) handler(*value);
}
constexpr unsigned kDispatcher = part(ReceiverControlPart::dispatcher);
constexpr unsigned kAdmission = part(ReceiverControlPart::admission);
constexpr unsigned kMedia = part(ReceiverControlPart::media);
constexpr unsigned kRequests = part(ReceiverControlPart::requests);
constexpr unsigned kSenderReports = part(ReceiverControlPart::senderReports);
constexpr unsigned kWorkspace = part(ReceiverControlPart::workspace);
constexpr unsigned kPointer = part(ReceiverControlPart::pointer);

}  // namespace

// Every type this receiver handles, the parts of the session it goes to, and its reader.
const ReceiverControlDispatcher::Route ReceiverControlDispatcher::kRoutes[] = {
    {"chunk", kDispatcher, &ReceiverControlDispatcher::readChunk},
    {"pong", kDispatcher, &ReceiverControlDispatcher::readPong},
    {"ping", kDispatcher, &ReceiverControlDispatcher::readPing},
    {"cursor", kPointer, &ReceiverControlDispatcher::readPointer},
    {"textCaret", kSenderReports, &ReceiverControlDispatcher::readTextCaret},
    {"cursorImg", kPointer, &ReceiverControlDispatcher::readPointer},
    {"displayState", kMedia | kSenderReports, &ReceiverControlDispatcher::readDisplayState},
    {"welcome", kAdmission | kRequests | kSenderReports | kWorkspace, &ReceiverControlDispatcher::readWelcome},
    {"closing", kAdmission, &ReceiverControlDispatcher::readClosing},
    {"sessionInvite", kAdmission, &ReceiverControlDispatcher::readSessionInvite},
    {"sessionInviteCancel", kAdmission, &ReceiverControlDispatcher::readSessionInviteCancel},
    {"displayModeState", kSenderReports | kWorkspace, &ReceiverControlDispatcher::readDisplayModeState},
    {"videoState", kSenderReports, &ReceiverControlDispatcher::readVideoState},
    {"mirrorUnavailable", kSenderReports, &ReceiverControlDispatcher::readMirrorUnavailable},
    {"extendUnavailable", kSenderReports, &ReceiverControlDispatcher::readExtendUnavailable},
    {"streamingPriorityState", kSenderReports, &ReceiverControlDispatcher::readStreamingPriority},
    {"inputReset", kSenderReports, &ReceiverControlDispatcher::readInputReset},
    {"allowInputState", kSenderReports, &ReceiverControlDispatcher::readAllowInputState},
    {"audioState", kSenderReports, &ReceiverControlDispatcher::readAudioState},
    {"streamCodecState", kSenderReports, &ReceiverControlDispatcher::readStreamCodecState},
    {"extendShapeState", kRequests, &ReceiverControlDispatcher::readExtendShapeState},
    {"maxFPSState", kRequests, &ReceiverControlDispatcher::readMaxFPSState},
    {"mirrorDisplayState", kRequests, &ReceiverControlDispatcher::readMirrorDisplayState},
    {"streamingProfileState", kSenderReports, &ReceiverControlDispatcher::readStreamingProfileState},
    {"remoteEndpoints", kRequests, &ReceiverControlDispatcher::readRemoteEndpoints},
    {"wakeInfo", kRequests, &ReceiverControlDispatcher::readWakeInfo},
    {"promoteInteractiveWakeResult", kSenderReports, &ReceiverControlDispatcher::readPromoteWakeResult},
    {"receiverUI", kSenderReports, &ReceiverControlDispatcher::readReceiverUI},
    {"smartTouchProbeResult", kSenderReports, &ReceiverControlDispatcher::readSmartTouchProbeResult},
    {"macDisplaySleep", kSenderReports, &ReceiverControlDispatcher::readDisplaySleep},
    {"macLockState", kSenderReports | kWorkspace, &ReceiverControlDispatcher::readLockState},
    {"clip", kWorkspace, &ReceiverControlDispatcher::readClip},
    {"lockScreenInputRefused", kSenderReports, &ReceiverControlDispatcher::readLockScreenInputRefused},
    {"trackpadLayoutState", kSenderReports, &ReceiverControlDispatcher::readTrackpadLayoutState},
    {"updateRequired", kAdmission | kSenderReports, &ReceiverControlDispatcher::readUpdateRequired},
    {"files", kWorkspace, &ReceiverControlDispatcher::readFiles},
};

// The first match wins, so a type listed twice would reach just its first reader. The result
// points into the static table and stays valid; null means the type is left to the workspace.
const ReceiverControlDispatcher::Route* ReceiverControlDispatcher::routeOf(std::string_view type) {
    for (const auto& route : kRoutes)
        if (route.type == type) return &route;
    return nullptr;
}

// Lists the table's types in table order. Types that go straight to the workspace decoder are not
// among them.
std::vector<std::string_view> ReceiverControlDispatcher::types() {
    std::vector<std::string_view> out;
    for (const auto& route : kRoutes) out.push_back(route.type);
    return out;
}

// Gives 0 for a type without a route, which handle passes to the workspace decoder.
unsigned ReceiverControlDispatcher::partsOf(std::string_view type) {
    auto route = routeOf(type);
    return route ? route->parts : 0;
}

void ReceiverControlDispatcher::handle(std::string_view payload) {
    auto parsed = wire::parseControlMessage(payload);
    if (!parsed) {
        // Of the parse refusals, nesting that is too deep is the one logged; the others end
        // silently. The limiter can hold the line back, and when it admits one, its note is added
        // at the end.
        if (parsed.error() == wire::ControlParseRefusal::tooDeep)
            if (auto note = lines_.admit("tooDeep", now())) log(wire::tooDeepControlMessageLine(payload.size()) + *note);
        return;
    }
    // message, and name below, refer into parsed, which therefore has to stay alive until the
    // reader returns.
    const nlohmann::json& message = *parsed;
    // Valid JSON need not be an object: an array or a bare 5 stops here, so the readers can rely
    // on looking up keys.
    if (!message.is_object()) return;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    const std::string& name = type->get_ref<const std::string&>();
    // Looked up before the log scope opens, because the scope's label comes from the table.
    // Unlisted types share the label "workspace", so the sender's text never becomes a label.
    const auto route = routeOf(name);
    // Whatever is logged while the message is handled is the sender's doing.
    const logging::PeerMessageScope lines(messageLines_, route ? route->type : std::string_view("workspace"), now());
    if (route) {
        (this->*route->read)(message, payload);
        return;
    }
    // Every other type is the workspace's; one it does not read, or reads as malformed, is dropped without
    // a word.
    readWorkspace(name, message);
}

// Reached from handle for unlisted types and from readFiles, which passes its own type name.
// Without a decoded event the handler is not called.
void ReceiverControlDispatcher::readWorkspace(std::string_view type, const nlohmann::json& message) {
    auto event = decodeWorkspaceMessage(type, message);
    if (event && handlers_.workspaceEvent) handlers_.workspaceEvent(std::move(*event));
}

void ReceiverControlDispatcher::readPing(const nlohmann::json& message, std::string_view) {
    const double now = clocks_.mediaSeconds();
    // Set or cleared by each ping: one that does not announce adaptive streaming takes back what
    // an earlier ping announced.
    adaptiveAnnouncedAt_ = ReceiverAdaptiveState::announcesAdaptiveStreaming(message) ? std::optional(now) : std::nullopt;
    if (handlers_.adaptive.senderPing) handlers_.adaptive.senderPing(message, now);
    // Runs after the handler, so statistics read from within senderPing are still those from
    // before this ping.
    statistics_.apply(message);
}

// The pattern of the one-line readers: the parser gives none for a message it cannot read, and
// handOn then calls nothing.
void ReceiverControlDispatcher::readTextCaret(const nlohmann::json& message, std::string_view) {
    handOn(decodeTextCaret(message), handlers_.senderReports.textCaret);
}

// Serves both "cursor" and "cursorImg". The message goes on unread, so the handler has to tell the
// two apart by "type".
void ReceiverControlDispatcher::readPointer(const nlohmann::json& message, std::string_view) {
    if (handlers_.pointer) handlers_.pointer(message);
}

void ReceiverControlDispatcher::readDisplayState(const nlohmann::json& message, std::string_view) {
    auto state = message.find("state");
    if (state == message.end() || !state->is_string()) return;
    // Any other word is dropped here; without this check it would read as "running" below and end
    // a pause.
    if (*state != "paused" && *state != "running") return;
    const bool paused = *state == "paused";
    if (handlers_.media.displayPaused) handlers_.media.displayPaused(paused);
    if (handlers_.senderReports.displayPaused) handlers_.senderReports.displayPaused(paused);
}

void ReceiverControlDispatcher::readClosing(const nlohmann::json&, std::string_view) {
    log("Mac explicitly closed the session");
    if (handlers_.admission.senderClosed) handlers_.admission.senderClosed();
}

// Hands the invitation over unread; checking its fields is left to the handler.
void ReceiverControlDispatcher::readSessionInvite(const nlohmann::json& message, std::string_view) {
    if (handlers_.admission.sessionInvite) handlers_.admission.sessionInvite(message);
}

void ReceiverControlDispatcher::readSessionInviteCancel(const nlohmann::json& message, std::string_view) {
    auto id = message.find("id");
    // A cancel without a string "id" names no invitation and is dropped. An empty string still
    // passes.
    if (id != message.end() && id->is_string() && handlers_.admission.sessionInviteCancel)
        handlers_.admission.sessionInviteCancel(id->get<std::string>());
}

void ReceiverControlDispatcher::readDisplayModeState(const nlohmann::json& message, std::string_view) {
    auto mode = message.find("mode");
    if (mode == message.end() || !mode->is_string()) return;
    // The match is exact, so a mode other than "window" gives false here and to windowMode, while
    // displayModeState gets the text as it came.
    if (handlers_.workspaceEvent) handlers_.workspaceEvent({WorkspaceEvent::Mode{*mode == "window"}});
    if (handlers_.senderReports.windowMode) handlers_.senderReports.windowMode(*mode == "window");
    if (handlers_.senderReports.displayModeState) handlers_.senderReports.displayModeState(mode->get<std::string>());
}

void ReceiverControlDispatcher::readVideoState(const nlohmann::json& message, std::string_view) {
    handOn(parseVideoStateMessage(message), handlers_.senderReports.videoState);
}

// The arrival is the whole message: no field is read, so it cannot be malformed.
// readExtendUnavailable and readInputReset work the same way.
void ReceiverControlDispatcher::readMirrorUnavailable(const nlohmann::json&, std::string_view) {
    if (handlers_.senderReports.mirrorUnavailable) handlers_.senderReports.mirrorUnavailable();
}

void ReceiverControlDispatcher::readExtendUnavailable(const nlohmann::json&, std::string_view) {
    if (handlers_.senderReports.extendUnavailable) handlers_.senderReports.extendUnavailable();
}

void ReceiverControlDispatcher::readStreamingPriority(const nlohmann::json& message, std::string_view) {
    auto priority = message.find("priority");
    if (priority == message.end() || !priority->is_string()) return;
    const auto& text = priority->get_ref<const std::string&>();
    // The handler gets one of these three words or is not called. Case counts: "preferfps" is
    // dropped.
    if (text != "auto" && text != "preferFPS" && text != "preferLatency") return;
    if (handlers_.senderReports.streamingPriority) handlers_.senderReports.streamingPriority(text);
}

void ReceiverControlDispatcher::readInputReset(const nlohmann::json&, std::string_view) {
    if (handlers_.senderReports.inputReset) handlers_.senderReports.inputReset();
}

void ReceiverControlDispatcher::readAllowInputState(const nlohmann::json& message, std::string_view) {
    auto allowed = message.find("allowed");
    // The Boolean is required even when "state" names a value; without it the whole message is
    // dropped.
    if (allowed == message.end() || !allowed->is_boolean()) return;
    auto state = message.find("state");
    std::optional<SessionInputWireState> named;
    // A name the enum does not know gives none, and the Boolean decides: "allowed" true with
    // "state" "xyz" reads as allowed. A known name wins even where the Boolean says otherwise.
    if (state != message.end() && state->is_string()) named = enumFromRaw<SessionInputWireState>(state->get<std::string>());
    if (handlers_.senderReports.allowInputState)
        handlers_.senderReports.allowInputState(
            named ? *named : (allowed->get<bool>() ? SessionInputWireState::allowed : SessionInputWireState::off));
}

void ReceiverControlDispatcher::readAudioState(const nlohmann::json& message, std::string_view) {
    handOn(parseAudioState(message), handlers_.senderReports.audioState);
}

void ReceiverControlDispatcher::readStreamCodecState(const nlohmann::json& message, std::string_view) {
    auto state = parseStreamCodecStateMessage(message);
    if (!state) return;
    // The reason is the sender's text: its start says it.
    const std::string reason = firstGraphemes(state->reason, kMaxLoggedReasonCharacters);
    // The sizes differ only when something was cut, which adds the ellipsis: 70 ASCII letters show
    // 64 and the mark, while 64 show no mark.
    log("effective codec: " + std::string(rawValue(state->codec)) + " reason: " + reason +
        (reason.size() < state->reason.size() ? "\u2026" : ""));
    // The handler gets the reason in full; the cut is for the log line alone.
    if (handlers_.senderReports.streamCodecState) handlers_.senderReports.streamCodecState(*state);
}

// The shape has to read well. The desktop size is optional, and the handler learns whether a
// readable one was there, not the size itself.
void ReceiverControlDispatcher::readExtendShapeState(const nlohmann::json& message, std::string_view) {
    auto shape = parseExtendShapePreference(message);
    if (shape && handlers_.requests.extendShapeState)
        handlers_.requests.extendShapeState(*shape, parseExtendDesktopSize(message).has_value());
}

void ReceiverControlDispatcher::readMaxFPSState(const nlohmann::json& message, std::string_view) {
    handOn(MaxFPSStateUpdate::parse(message), handlers_.requests.maxFPSState);
}

void ReceiverControlDispatcher::readMirrorDisplayState(const nlohmann::json& message, std::string_view) {
    handOn(MirrorDisplayStateUpdate::parse(message), handlers_.requests.mirrorDisplayState);
}

void ReceiverControlDispatcher::readStreamingProfileState(const nlohmann::json& message, std::string_view) {
    handOn(parseStreamingProfileState(message), handlers_.senderReports.streamingProfileState);
}

// Passes the raw text instead of the parsed message. It is a view into the buffer handle was
// given, so it is good only for the length of this call.
void ReceiverControlDispatcher::readRemoteEndpoints(const nlohmann::json&, std::string_view payload) {
    if (handlers_.requests.remoteEndpoints) handlers_.requests.remoteEndpoints(payload);
}

void ReceiverControlDispatcher::readWakeInfo(const nlohmann::json& message, std::string_view) {
    handOn(parseWakeInfoMessage(message), handlers_.requests.wakeInfo);
}

void ReceiverControlDispatcher::readReceiverUI(const nlohmann::json& message, std::string_view) {
    handOn(ReceiverUIPreferenceUpdate::decode(message), handlers_.senderReports.receiverUIPreferences);
}

void ReceiverControlDispatcher::readSmartTouchProbeResult(const nlohmann::json& message, std::string_view) {
    handOn(parseSmartTouchProbeResult(message), handlers_.senderReports.smartTouchProbeResult);
}

void ReceiverControlDispatcher::readDisplaySleep(const nlohmann::json& message, std::string_view) {
    handOn(parseSenderDisplaySleep(message), handlers_.senderReports.displaySleep);
}

// A "files" message the model cannot read (no usable "op") is dropped without a word.
void ReceiverControlDispatcher::readFiles(const nlohmann::json& message, std::string_view) { readWorkspace("files", message); }

// The sender's clipboard messages go to the clipboard client as they came.
void ReceiverControlDispatcher::readClip(const nlohmann::json&, std::string_view payload) {
    // The text is copied into the event, because payload is a view and an event that is kept would
    // otherwise point at a buffer that may be gone.
    if (handlers_.workspaceEvent) handlers_.workspaceEvent({WorkspaceEvent::Clipboard{std::string(payload)}});
}

void ReceiverControlDispatcher::readLockState(const nlohmann::json& message, std::string_view) {
    auto notice = decodeSenderLockNotice(message);
    if (!notice) return;
    if (handlers_.senderReports.lockNotice) handlers_.senderReports.lockNotice(*notice);
    // Any state but unlocked counts as locked for the workspace, while lockNotice has already been
    // given the full notice.
    if (handlers_.workspaceEvent)
        handlers_.workspaceEvent({WorkspaceEvent::SenderLock{notice->state != ScreenPrivacy::unlocked}});
}

void ReceiverControlDispatcher::readLockScreenInputRefused(const nlohmann::json& message, std::string_view) {
    handOn(parseLockScreenInputRefused(message), handlers_.senderReports.lockScreenInputRefused);
}

void ReceiverControlDispatcher::readTrackpadLayoutState(const nlohmann::json& message, std::string_view) {
    if (handlers_.senderReports.trackpadLayoutState) handlers_.senderReports.trackpadLayoutState(message);
}

void ReceiverControlDispatcher::readUpdateRequired(const nlohmann::json& message, std::string_view) {
    // Runs before the fields are read, so a message with no usable "message" or "store" still
    // reports the sender as incompatible.
    if (handlers_.admission.senderIncompatible) handlers_.admission.senderIncompatible();
    auto text = message.find("message");
    auto store = message.find("store");
    // A missing or non-string text falls back to the sentence below; an empty string is passed on
    // as it came.
    const std::string shown = text != message.end() && text->is_string()
                                  ? text->get<std::string>()
                                  : "Update Velkora to keep using your second display.";
    const auto link = updatePromptLink(store != message.end() && store->is_string()
                                           ? std::optional<std::string>(store->get<std::string>())
                                           : std::nullopt);
    if (handlers_.senderReports.updateRequired) handlers_.senderReports.updateRequired(shown, link);
}

void ReceiverControlDispatcher::readChunk(const nlohmann::json& message, std::string_view) {
    // Pieces count only in an admitted session. Before that, or with no sessionAdmitted handler
    // set, they are dropped, so nothing is gathered for a session that may not start.
    if (!handlers_.sessionAdmitted || !handlers_.sessionAdmitted()) return;
    auto result = chunks_.add(message, clocks_.mediaSeconds());
    using Kind = ControlChunkAssembler::AddResult::Kind;
    if (result.kind == Kind::failed) {
        log("control chunk dropped: " + std::string(result.reason));
        return;
    }
    // Any other result, such as a piece that does not finish its message, ends here without a log
    // line.
    if (result.kind != Kind::complete) return;
    // Views the assembled bytes without copying them, so result has to live until handle returns.
    const std::string_view whole(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size());
    // Parsed here just to see the type, and again in handle. Without this check, chunks nested in
    // chunks could make handle and readChunk call each other level after level. A text that does
    // not parse goes on to handle, which drops it by its usual rules.
    if (auto parsed = wire::parseControlMessage(whole); parsed && wire::hasType(*parsed, "chunk")) return;  // never a chunk in a chunk
    // The inner message takes the usual path with its own route and log scope, and its handlers
    // have run before the outer handle returns.
    handle(whole);
}

void ReceiverControlDispatcher::readPong(const nlohmann::json& message, std::string_view) {
    auto sent = message.find("t"), sender = message.find("mt");
    if (sent == message.end() || sender == message.end() || !sent->is_number() || !sender->is_number()) return;
    const double t = sent->get<double>(), mt = sender->get<double>();
    // clock_ outlives this message, so a time that is not finite is stopped before it can enter
    // the estimate.
    if (!std::isfinite(t) || !std::isfinite(mt)) return;
    // addPong stands first so that the clock is fed even when nobody listens; with the two
    // conditions swapped, a missing handler would keep pongs from it. A pong it does not accept
    // reports no round trip.
    if (clock_.addPong(t, mt, clocks_.wallMs()) && handlers_.adaptive.roundTrip)
        handlers_.adaptive.roundTrip(clock_.lastRoundTripMs().value_or(0));
}

void ReceiverControlDispatcher::readPromoteWakeResult(const nlohmann::json& message, std::string_view) {
    auto integer = [&](const char* key, int64_t fallback) {
        auto found = message.find(key);
        if (found == message.end() || !found->is_number_integer()) return fallback;
        // nlohmann's get converts without a range check, so an unsigned value above INT64_MAX
        // would come out negative; it takes the fallback instead.
        if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t(INT64_MAX)) return fallback;
        return found->get<int64_t>();
    };
    auto success = message.find("success");
    // Success has to be the Boolean true; a missing value or the number 1 reads as a failure. With
    // "success" true and "assertionID" 7 the text is "Success (assertionID=7)"; with neither field
    // nor a "code" it is "Failed: -1".
    const std::string result = success != message.end() && success->is_boolean() && success->get<bool>()
                                   ? "Success (assertionID=" + std::to_string(integer("assertionID", 0)) + ")"
                                   : "Failed: " + std::to_string(integer("code", -1));
    log("wakeDebug: promoteInteractiveWake result=" + result);
    if (handlers_.senderReports.promoteInteractiveWakeResult) handlers_.senderReports.promoteInteractiveWakeResult(result);
}

// Each field is read on its own, so a bad one does not keep the others from their handlers. The
// steps that depend on the version come last, after the handlers have heard the features.
void ReceiverControlDispatcher::readWelcome(const nlohmann::json& message, std::string_view) {
    // A version that is missing or not an integer counts as 1.
    int64_t version = 1;
    if (auto found = message.find("pv"); found != message.end()) {
        // Tested first because is_number_integer is true for unsigned values too. A value above
        // INT64_MAX is capped: 2^63 counts as a very new version, where a plain cast would turn it
        // negative and report the sender as incompatible.
        if (found->is_number_unsigned())
            version = found->get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(found->get<uint64_t>());
        else if (found->is_number_integer())
            version = found->get<int64_t>();
    }
    if (handlers_.senderReports.welcome) handlers_.senderReports.welcome(version, listsFeature(message, "preserveCaptureMode"));
    // The four flags are passed by position, so their order has to match the fields of the type
    // that the handler takes.
    if (handlers_.senderReports.welcomeFeatures)
        handlers_.senderReports.welcomeFeatures({listsFeature(message, "window"), listsFeature(message, "textCaret"),
                                   listsFeature(message, "exactKeyModifiers"), listsFeature(message, "scrollAtCursor")});
    if (handlers_.senderReports.trackpadLayoutSupported) handlers_.senderReports.trackpadLayoutSupported(listsFeature(message, "trackpadLayout"));
    if (handlers_.workspaceEvent) {
        WorkspaceEvent::Features features;
        addFeatureNames(message, "features", kMaxFeatures, features.names);
        // The second list counts only when the first one holds "window". Its first 8 entries join
        // the same set, so the workspace cannot tell which list a name came from.
        if (features.names.count("window")) addFeatureNames(message, "workspaceFeatures", 8, features.names);
        handlers_.workspaceEvent({std::move(features)});
    }
    // Called with false as well, so the handler also hears when this sender does not offer the
    // feature.
    if (handlers_.requests.remoteEndpointsWanted) handlers_.requests.remoteEndpointsWanted(listsFeature(message, "remoteEndpoints"));
    // Without a Boolean here no event is sent, which is not the same as sending false. The event
    // follows Features, so the workspace has the names first.
    if (auto shield = message.find("privacyShield");
        shield != message.end() && shield->is_boolean() && handlers_.workspaceEvent)
        handlers_.workspaceEvent({WorkspaceEvent::PrivacyShield{shield->get<bool>()}});
    if (handlers_.senderReports.senderUserName) {
        auto user = message.find("user");
        // A missing or non-string name is reported as none instead of being skipped, so the
        // handler can let go of a name from an earlier welcome.
        handlers_.senderReports.senderUserName(user != message.end() && user->is_string() ? std::optional(user->get<std::string>())
                                                                             : std::nullopt);
    }
    // The version checks from here on overlap. Version 0 runs legacySender, senderIncompatible,
    // senderTooOld and senderWithoutAudio; 11 runs legacySender and senderWithoutAudio; 15 runs
    // legacySender and sendAudioRequest; 21 runs sendAudioRequest alone.
    if (version <= kLastProtocolWithoutInvitations && handlers_.admission.legacySender) handlers_.admission.legacySender();
    // A sender that speaks no usable protocol cannot be reconnected to.
    if (version <= 0 && handlers_.admission.senderIncompatible) handlers_.admission.senderIncompatible();
    if (version <= 0 && handlers_.senderReports.senderTooOld) handlers_.senderReports.senderTooOld();
    if (version >= kFirstProtocolWithAudioRequests) {
        // The handler check sits inside the branch on purpose of the else: joined to the version
        // test with &&, it would send a version 20 sender to senderWithoutAudio whenever
        // sendAudioRequest is not set.
        if (handlers_.requests.sendAudioRequest) handlers_.requests.sendAudioRequest();
    } else if (handlers_.senderReports.senderWithoutAudio) {
        handlers_.senderReports.senderWithoutAudio();
    }
}

}  // namespace velkora
