/*
 * Carries one desktop portal session over its own D-Bus connection: `open` connects and reads what
 * the portal offers, `start` walks the portal's create, select and start requests, and the
 * PipeWire remote and the input calls then work on the session handle this left in `session_`.
 * That handle is the state everything hangs on: it is set as soon as the portal names a session
 * and cleared on close, and calls made without it fail. One mutex covers each public operation
 * after opening, so a start that waits for the owner also holds up input, closing and the closed
 * check until it returns.
 */
#include "platform/linux/portal/PortalSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace velkora::platform::linux_bus {

namespace {

constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// One second, in the microseconds sd-bus counts in. `lock_` is held for the wait, so a slow portal
// delays the session's other calls by as much.
constexpr uint64_t kInputTimeoutMicroseconds = 1'000'000;

// A failed read gives 0, the same as a portal that offers nothing. So a portal without the
// remote-desktop interface does not fail `open`: its device types read as 0 and `startOnce` falls
// back to a plain screen cast.
uint32_t readNumber(sd_bus* bus, const char* interface, const char* property) {
    uint32_t value = 0;
    if (sd_bus_get_property_trivial(bus, kPortalName, kPortalPath, interface, property, nullptr, 'u', &value) < 0)
        return 0;
    return value;
}

std::string answerText(uint32_t response) {
    if (response == static_cast<uint32_t>(PortalResponseCode::cancelled)) return "1 (cancelled by the owner)";
    if (response == static_cast<uint32_t>(PortalResponseCode::other)) return "2 (refused)";
    return std::to_string(response);
}

}  // namespace

Result<std::unique_ptr<PortalSession>> PortalSession::open(const std::optional<std::string>& busAddress,
                                                           std::chrono::milliseconds timeout) {
    auto bus = openSessionBus(busAddress);
    if (!bus) return failure(bus.error().message, bus.error().code);
    std::unique_ptr<PortalSession> session(new PortalSession(std::move(bus).value(), timeout));
    sd_bus* raw = session->bus_.get();
    session->sourceTypes_ = readNumber(raw, kScreenCastInterface, "AvailableSourceTypes");
    if (session->sourceTypes_ == 0) return failure("the desktop portal offers no screen cast");
    session->cursorModes_ = readNumber(raw, kScreenCastInterface, "AvailableCursorModes");
    session->deviceTypes_ = readNumber(raw, kRemoteDesktopInterface, "AvailableDeviceTypes");
    session->remoteDesktopVersion_ = readNumber(raw, kRemoteDesktopInterface, "version");
    return session;
}

// The body runs before the members are destroyed, so the connection is still there for the Close
// call and for releasing the match that points at this object.
PortalSession::~PortalSession() { close(); }

// The counter makes each token of this session differ, the process and the address part keep
// sessions apart. Process 4242 with low address bits 0x123456 gives "velkora_4242_1193046_1", then
// "_2" at the end. The counter has no lock of its own: callers hold `lock_`.
std::string PortalSession::nextToken() {
    return "velkora_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xffffff) +
           "_" + std::to_string(++tokens_);
}

// Sorts an answer into three: success hands on the results, any other response becomes `refused`
// with its number, and a call without an answer becomes `failed` with response 0 and the time-out
// or cancellation marked. `startOnce` decides from these fields whether the token is to blame.
Result<PortalAnswer, PortalStartError> PortalSession::ask(PortalCall call, const char* step) {
    auto answer = callPortalRequest(bus_.get(), call, nextToken(), timeout_, cancellation_.get());
    if (!answer)
        return unexpected(PortalStartError{PortalStartError::Kind::failed, answer.error().message, 0,
                                           answer.error().code == ETIMEDOUT, answer.error().code == ECANCELED});
    if (answer->response != static_cast<uint32_t>(PortalResponseCode::success))
        return unexpected(PortalStartError{PortalStartError::Kind::refused,
                                           std::string("the desktop portal answered ") + answerText(answer->response) +
                                               " to " + step,
                                           answer->response});
    return std::move(answer).value();
}

Result<PortalGrant, PortalStartError> PortalSession::start(const PortalSessionRequest& request) {
    std::lock_guard lock(lock_);
    cancellation_ = request.cancellation;
    // Both offers are checked before the first request, so a source the portal lacks ends the
    // start without a session made or the owner asked.
    if (request.virtualSource && !(sourceTypes_ & kPortalSourceVirtual))
        return unexpected(PortalStartError{PortalStartError::Kind::virtualUnavailable,
                                           "the desktop portal offers no virtual monitor"});
    if (request.windows && !(sourceTypes_ & kPortalSourceWindow))
        return unexpected(PortalStartError{PortalStartError::Kind::windowsUnavailable,
                                           "the desktop portal offers no window sources"});
    bool tokenRefused = false;
    auto grant = startOnce(request, tokenRefused);
    if (grant || !tokenRefused) return grant;
    // The stored grant is gone: the owner is asked once more, in a new session.
    closeLocked();
    // Without a token the second try can't mark one as refused, so there is at most one retry and
    // its result stands. Closing first matters because `startOnce` overwrites `session_`, and the
    // old session would stay open at the portal.
    PortalSessionRequest again = request;
    again.restoreToken.reset();
    auto retried = startOnce(again, tokenRefused);
    if (retried) retried->askedAgain = true;
    return retried;
}

Result<PortalGrant, PortalStartError> PortalSession::startOnce(const PortalSessionRequest& request, bool& tokenRefused) {
    // Input is joined only if the portal has devices to give; otherwise the start goes on as a
    // plain screen cast and `sendInput` later fails.
    const bool joined = request.input && deviceTypes_ != 0;
    // The portal keeps a remote-desktop grant only from its second version on, and then through the
    // device selection; a screen cast alone keeps it through the source selection.
    const bool persistsDevices = joined && remoteDesktopVersion_ >= 2;
    const bool persistsSources = !joined;
    // With input joined and remote-desktop version 1, neither way of keeping a grant applies: a
    // given token is not sent, and a refusal is then not blamed on it.
    const bool withToken = request.restoreToken && !request.restoreToken->empty() && (persistsDevices || persistsSources);

    PortalCall create{.interface = joined ? kRemoteDesktopInterface : kScreenCastInterface, .method = "CreateSession"};
    create.options.add("session_handle_token", nextToken());
    // Asked directly and not through `step`: no token has been sent yet, so a failure here must
    // not lead to a second try.
    auto created = ask(create, "CreateSession");
    if (!created) return unexpected(created.error());
    auto handle = created->results.strings.find("session_handle");
    if (handle == created->results.strings.end() || handle->second.empty())
        return unexpected(PortalStartError{PortalStartError::Kind::failed, "the desktop portal named no session"});
    // Stored before the next steps so that a failure in any of them leaves a handle for
    // `closeLocked` to close.
    session_ = handle->second;
    joined_ = joined;

    // A refusal or a failed call while a restore token was given: the token may be what was refused. The
    // owner's cancel is the owner's answer, and a portal that does not answer is not asked again, nor one
    // whose caller took the start back.
    auto step = [&](PortalCall call, const char* name) {
        // With a token sent, response 2 or a failed call (response 0) marks it refused and `start`
        // tries again; response 1, a time-out or a cancellation does not.
        auto answer = ask(std::move(call), name);
        if (!answer)
            tokenRefused = withToken && !answer.error().timedOut && !answer.error().cancelled &&
                           answer.error().response != static_cast<uint32_t>(PortalResponseCode::cancelled);
        return answer;
    };

    if (joined) {
        PortalCall devices{.interface = kRemoteDesktopInterface, .method = "SelectDevices", .session = session_};
        // Only offered devices are requested: an offer of 7 gives 3, keyboard and pointer, and an
        // offer of 1 gives the keyboard alone.
        devices.options.add("types", (kPortalDeviceKeyboard | kPortalDevicePointer) & deviceTypes_);
        if (persistsDevices) {
            devices.options.add("persist_mode", kPortalPersistUntilRevoked);
            if (withToken) devices.options.add("restore_token", *request.restoreToken);
        }
        if (auto selected = step(devices, "SelectDevices"); !selected) return unexpected(selected.error());
    }

    PortalCall sources{.interface = kScreenCastInterface, .method = "SelectSources", .session = session_};
    // Windows win over a virtual source when both are set. Windows with monitors beside them give
    // 2 | 1 = 3.
    const uint32_t types = request.windows         ? kPortalSourceWindow | (request.monitorsToo ? kPortalSourceMonitor : 0)
                           : request.virtualSource ? kPortalSourceVirtual
                                                   : kPortalSourceMonitor;
    sources.options.add("types", types);
    sources.options.add("multiple", request.windows);
    // Metadata is preferred, the pointer drawn into the picture comes second. An offer of 6 picks
    // 4, an offer of 3 picks 2, and with neither offered the option is left out.
    if (cursorModes_ & kPortalCursorMetadata) sources.options.add("cursor_mode", kPortalCursorMetadata);
    else if (cursorModes_ & kPortalCursorEmbedded) sources.options.add("cursor_mode", kPortalCursorEmbedded);
    if (persistsSources) {
        sources.options.add("persist_mode", kPortalPersistUntilRevoked);
        if (withToken) sources.options.add("restore_token", *request.restoreToken);
    }
    if (auto selected = step(sources, "SelectSources"); !selected) return unexpected(selected.error());

    // The interface that created the session must also start it, although the sources are selected
    // through the screen cast in both cases.
    PortalCall startCall{.interface = joined ? kRemoteDesktopInterface : kScreenCastInterface,
                         .method = "Start",
                         .session = session_,
                         .parentWindow = std::string()};
    auto started = step(startCall, "Start");
    if (!started) return unexpected(started.error());
    PortalGrant grant;
    if (started->results.streams) grant.streams = *started->results.streams;
    if (grant.streams.empty())
        return unexpected(PortalStartError{PortalStartError::Kind::failed, "the desktop portal granted no stream"});
    if (auto token = started->results.strings.find("restore_token"); token != started->results.strings.end())
        grant.restoreToken = token->second;
    if (auto devices = started->results.numbers.find("devices"); devices != started->results.numbers.end())
        grant.devices = devices->second;
    // The match is bound to this session's path and holds a bare pointer to this object, so it
    // must be released before the object goes; `closeLocked` does that.
    sd_bus_match_signal(bus_.get(), &closedMatch_, kPortalName, session_.c_str(), kSessionInterface, "Closed",
                        &PortalSession::onClosed, this);
    return grant;
}

Result<int> PortalSession::openPipeWireRemote() {
    std::lock_guard lock(lock_);
    if (session_.empty()) return failure("the screen cast session has not started");
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_.get(), kPortalName, kPortalPath, kScreenCastInterface, "OpenPipeWireRemote", &error,
                               &reply, "oa{sv}", session_.c_str(), 0);
    if (r < 0) {
        std::string text = std::string("the desktop portal gave no PipeWire remote: ") +
                           (error.message ? error.message : std::strerror(-r));
        sd_bus_error_free(&error);
        return failure(text, -r);
    }
    int fd = -1;
    r = sd_bus_message_read(reply, "h", &fd);
    // The descriptor read belongs to the message and is closed with it, so it is duplicated before
    // the unref. The copy is numbered 3 or higher, clear of the standard streams, and is not
    // inherited across an exec.
    int owned = r >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    sd_bus_message_unref(reply);
    if (owned < 0) return failure("the desktop portal's PipeWire remote could not be taken", r < 0 ? -r : errno);
    return owned;
}

// The arguments must match `signature` in number and type, as nothing checks them: "udd" reads one
// unsigned 32-bit number and two doubles. They follow the session handle and an empty option list.
// After a failed step `r` stays negative and the later ones are skipped.
Result<void> PortalSession::sendInput(const char* method, const char* signature, ...) {
    std::lock_guard lock(lock_);
    if (session_.empty() || !joined_) return failure("no input is joined to the screen cast");
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus_.get(), &raw, kPortalName, kPortalPath, kRemoteDesktopInterface, method);
    if (r >= 0) r = sd_bus_message_append(raw, "oa{sv}", session_.c_str(), 0);
    if (r >= 0) {
        va_list arguments;
        va_start(arguments, signature);
        r = sd_bus_message_appendv(raw, signature, arguments);
        va_end(arguments);
    }
    // The portal handles calls on several threads of its own: each one is waited for, so that a press
    // never overtakes the move before it.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus_.get(), raw, kInputTimeoutMicroseconds, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(raw);
    if (r < 0) return failure(std::string("the desktop portal did not take ") + method, -r);
    return {};
}

Result<void> PortalSession::pointerMotionAbsolute(uint32_t stream, double x, double y) {
    return sendInput("NotifyPointerMotionAbsolute", "udd", stream, x, y);
}
// The state goes as a number, 1 for a press and 0 for a release.
Result<void> PortalSession::pointerButton(int32_t code, bool pressed) {
    return sendInput("NotifyPointerButton", "iu", code, pressed ? 1u : 0u);
}
Result<void> PortalSession::pointerAxis(double dx, double dy) { return sendInput("NotifyPointerAxis", "dd", dx, dy); }
Result<void> PortalSession::pointerAxisDiscrete(uint32_t axis, int32_t steps) {
    return sendInput("NotifyPointerAxisDiscrete", "ui", axis, steps);
}
Result<void> PortalSession::keyboardKeycode(int32_t code, bool pressed) {
    return sendInput("NotifyKeyboardKeycode", "iu", code, pressed ? 1u : 0u);
}
Result<void> PortalSession::keyboardKeysym(int32_t keysym, bool pressed) {
    return sendInput("NotifyKeyboardKeysym", "iu", keysym, pressed ? 1u : 0u);
}

// Runs inside `sd_bus_process`, on a thread that already holds `lock_`, so it must not lock again.
int PortalSession::onClosed(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<PortalSession*>(userdata)->closedByPortal_ = true;
    return 0;
}

bool PortalSession::closedByPortal() {
    std::lock_guard lock(lock_);
    // Each call handles at most one message, hence the loop; it ends when nothing is queued or on
    // an error, and the flag then tells what was seen so far.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    return closedByPortal_;
}

void PortalSession::close() {
    std::lock_guard lock(lock_);
    closeLocked();
}

// Expects `lock_` to be held. Releasing the match yields null and an empty handle returns early,
// so repeating it does nothing. The Close call's result is ignored, since the portal may have
// ended the session already; the handle is cleared either way, after the call that needs it as its
// path.
void PortalSession::closeLocked() {
    closedMatch_ = sd_bus_slot_unref(closedMatch_);
    if (session_.empty()) return;
    sd_bus_call_method(bus_.get(), kPortalName, session_.c_str(), kSessionInterface, "Close", nullptr, nullptr, "");
    session_.clear();
    joined_ = false;
}

}  // namespace velkora::platform::linux_bus
