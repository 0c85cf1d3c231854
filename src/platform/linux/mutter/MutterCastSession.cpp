/*
 * Runs the D-Bus exchange that makes the compositor record a real or virtual monitor into a
 * PipeWire stream. `start` keeps a fixed order: an optional remote-desktop session, the
 * screen-cast session, the stream, then Start, with a signal match added for each object as soon
 * as its path is known. All matches share `onSignal`, which only notes what happened in `nodeID_`,
 * `closed_` and `endReason_`. It runs while the bus is processed, as in `poll`, so nothing changes
 * between readings, and a session once closed stays closed.
 */
#include "platform/linux/mutter/MutterCastSession.h"

#include <cstring>

#include "platform/linux/mutter/MutterBus.h"

namespace velkora {

namespace {

// Owns both outputs of one blocking call, so that the early returns in `start` release them.
// Releasing a null message or an unset error does nothing, so a call that failed before filling
// either needs no special case.
struct Reply {
    sd_bus_message* message = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~Reply() {
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
    }
};

// Reads an object path answer.
Result<std::string> pathOf(const char* what, int r, Reply& reply) {
    // Checked before the message is touched, since a failed call leaves it null. sd-bus answers
    // negative errno values while a failure carries the positive one: -ENOENT goes out as ENOENT.
    if (r < 0) return failure(mutter::callError(what, r, reply.error), -r);
    const char* path = nullptr;
    if (sd_bus_message_read(reply.message, "o", &path) < 0 || !path)
        return failure(std::string(what) + " answered without an object path", EBADMSG);
    // `path` points into the message, which `Reply` releases; the copy outlives it.
    return std::string(path);
}

}  // namespace

// Handler of every match made in `start`; `userdata` is the session itself, which can be neither
// copied nor moved. Any signal not named here is taken for Closed, so a match on a further signal
// needs its own branch before the last `else`.
int MutterCastSession::onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<MutterCastSession*>(userdata);
    if (sd_bus_message_is_signal(message, mutter::kScreenCastStream, "PipeWireStreamAdded")) {
        uint32_t node = 0;
        // 0 stands for "no node yet", the value `start` loops on, so a 0 from the bus is not
        // taken.
        if (sd_bus_message_read(message, "u", &node) >= 0 && node != 0) self->nodeID_ = node;
    } else if (sd_bus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        // The signal comes for names of other programs too, hence the comparison. An empty new
        // owner means that nobody holds the name any more.
        if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && name &&
            std::strcmp(name, mutter::kScreenCastName) == 0 && after && !*after) {
            self->closed_ = true;
            self->endReason_ = "the compositor left the session bus";
        }
    } else {
        self->closed_ = true;
        self->endReason_ = "the compositor closed the screen-cast session";
    }
    // 0 lets sd-bus offer the message to other handlers; a positive value would end its dispatch
    // here.
    return 0;
}

Result<std::unique_ptr<MutterCastSession>> MutterCastSession::start(const MutterCastRequest& request, Duration wait) {
    auto bus = platform::linux_bus::openSessionBus();
    if (!bus) return unexpected(bus.error());
    // The constructor is private, out of reach of `make_unique`. From here on the destructor
    // undoes whatever was set up, at whichever return comes.
    std::unique_ptr<MutterCastSession> session(new MutterCastSession);
    session->bus_ = std::move(*bus);
    sd_bus* b = session->bus_.get();
    // Watched before any session exists, so that a compositor leaving during the calls below is
    // noticed too.
    int r = sd_bus_match_signal(b, &session->ownerChanged_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", &MutterCastSession::onSignal, session.get());
    if (r < 0) return failure("cannot watch the compositor's bus name", -r);

    std::string remoteSessionID;
    // Made first, because the screen-cast session is joined to it by its SessionId at creation.
    if (request.remoteDesktop) {
        Reply reply;
        r = sd_bus_call_method(b, mutter::kRemoteDesktopName, mutter::kRemoteDesktopPath, mutter::kRemoteDesktopName,
                               "CreateSession", &reply.error, &reply.message, "");
        auto path = pathOf("RemoteDesktop.CreateSession", r, reply);
        if (!path) return unexpected(path.error());
        session->remoteDesktopPath_ = *path;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* id = nullptr;
        r = sd_bus_get_property_string(b, mutter::kRemoteDesktopName, path->c_str(), mutter::kRemoteDesktopSession,
                                       "SessionId", &error, &id);
        sd_bus_error_free(&error);
        // The string is an allocated copy that belongs to the caller, so both ways out free it. A
        // missing or empty id with a successful call has no errno of its own and goes out as
        // EBADMSG.
        if (r < 0 || !id || !*id) {
            free(id);
            return failure("the remote-desktop session has no SessionId", r < 0 ? -r : EBADMSG);
        }
        remoteSessionID = id;
        free(id);
        r = sd_bus_match_signal(b, &session->remoteClosed_, mutter::kRemoteDesktopName, path->c_str(),
                                mutter::kRemoteDesktopSession, "Closed", &MutterCastSession::onSignal, session.get());
        if (r < 0) return failure("cannot watch the remote-desktop session", -r);
    }
    {
        Reply reply;
        // Empty only when no remote-desktop session was asked for, as the block above returns on
        // an empty id. The number after "a{sv}" counts the dictionary's entries, each given as
        // key, value type and value.
        if (remoteSessionID.empty())
            r = sd_bus_call_method(b, mutter::kScreenCastName, mutter::kScreenCastPath, mutter::kScreenCastName,
                                   "CreateSession", &reply.error, &reply.message, "a{sv}", 0);
        else
            r = sd_bus_call_method(b, mutter::kScreenCastName, mutter::kScreenCastPath, mutter::kScreenCastName,
                                   "CreateSession", &reply.error, &reply.message, "a{sv}", 1,
                                   "remote-desktop-session-id", "s", remoteSessionID.c_str());
        auto path = pathOf("ScreenCast.CreateSession", r, reply);
        if (!path) return unexpected(path.error());
        session->castPath_ = *path;
        r = sd_bus_match_signal(b, &session->castClosed_, mutter::kScreenCastName, path->c_str(),
                                mutter::kScreenCastSession, "Closed", &MutterCastSession::onSignal, session.get());
        if (r < 0) return failure("cannot watch the screen-cast session", -r);
    }
    {
        // `hidesCursor` wins: with both flags set the mode is 0, with neither it is 2.
        const uint32_t cursorMode = request.hidesCursor ? 0 : request.embedsCursor ? 1 : 2;  // hidden, embedded, metadata
        Reply reply;
        // The variadic arguments must match the signature in number and type, which the compiler
        // does not check. A "b" is read as an int, so 1 stands for true.
        if (request.source == MutterCastRequest::Source::monitor)
            r = sd_bus_call_method(b, mutter::kScreenCastName, session->castPath_.c_str(), mutter::kScreenCastSession,
                                   "RecordMonitor", &reply.error, &reply.message, "sa{sv}", request.connector.c_str(), 1,
                                   "cursor-mode", "u", cursorMode);
        else
            r = sd_bus_call_method(b, mutter::kScreenCastName, session->castPath_.c_str(), mutter::kScreenCastSession,
                                   "RecordVirtual", &reply.error, &reply.message, "a{sv}", 2, "cursor-mode", "u",
                                   cursorMode, "is-platform", "b", 1);
        auto path = pathOf(request.source == MutterCastRequest::Source::monitor ? "RecordMonitor" : "RecordVirtual", r,
                           reply);
        if (!path) return unexpected(path.error());
        session->streamPath_ = *path;
        // Matched before Start: the node is announced once the session runs, and a match added
        // later could miss it, leaving the loop below to wait until its deadline.
        r = sd_bus_match_signal(b, &session->streamAdded_, mutter::kScreenCastName, path->c_str(),
                                mutter::kScreenCastStream, "PipeWireStreamAdded", &MutterCastSession::onSignal,
                                session.get());
        if (r < 0) return failure("cannot watch the screen-cast stream", -r);
    }
    {
        Reply reply;
        // A joined screen-cast session is started through its remote-desktop session, a lone one
        // directly. `stopSessions` makes the same choice.
        if (!session->remoteDesktopPath_.empty())
            r = sd_bus_call_method(b, mutter::kRemoteDesktopName, session->remoteDesktopPath_.c_str(),
                                   mutter::kRemoteDesktopSession, "Start", &reply.error, &reply.message, "");
        else
            r = sd_bus_call_method(b, mutter::kScreenCastName, session->castPath_.c_str(), mutter::kScreenCastSession,
                                   "Start", &reply.error, &reply.message, "");
        if (r < 0) return failure(mutter::callError("Session.Start", r, reply.error), -r);
    }
    // The deadline covers only the wait for the node, not the blocking calls above.
    const Instant until = ContinuousClock::now() + wait;
    while (session->nodeID_ == 0) {
        if (!session->poll()) return failure(session->endReason_, EPIPE);
        const Instant now = ContinuousClock::now();
        if (now >= until) return failure("the compositor offered no PipeWire stream", ETIMEDOUT);
        // In short slices: a signal read along with an earlier reply waits in the queue without waking the wait.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
        // With 120 ms left this sleeps at most 50 ms, with 20 ms left at most 20. The result can
        // be ignored, since the next `poll` finds a lost connection.
        sd_bus_wait(b, uint64_t(std::min<int64_t>(left, 50'000)));
    }
    return session;
}

// `sd_bus_process` handles at most one message a call and answers 0 when nothing is left, hence
// the loop. It also ends as soon as a handler marks the session closed.
bool MutterCastSession::poll() {
    if (closed_) return false;
    for (;;) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) {
            // Marking the session closed also keeps `stopSessions` from sending on the lost
            // connection.
            closed_ = true;
            endReason_ = "the session bus connection was lost";
            break;
        }
        if (r == 0 || closed_) break;
    }
    return !closed_;
}

// The watch works on the raw bus pointer, which stays the session's; that is why it has to go
// first. A session already closed gets none.
std::unique_ptr<BusWatch> MutterCastSession::watch(SerialQueue& queue, std::function<void()> news) {
    if (closed_ || !bus_) return nullptr;
    return BusWatch::start(queue, bus_.get(), std::move(news));
}

// Also runs for a `start` that failed halfway, when either path may still be empty; with both
// empty nothing is sent. The null slot and handler mean that no answer is awaited.
void MutterCastSession::stopSessions() {
    if (closed_ || !bus_) return;
    sd_bus* b = bus_.get();
    // Fire and forget: the compositor also ends the sessions when this connection leaves.
    if (!remoteDesktopPath_.empty())
        sd_bus_call_method_async(b, nullptr, mutter::kRemoteDesktopName, remoteDesktopPath_.c_str(),
                                 mutter::kRemoteDesktopSession, "Stop", nullptr, nullptr, "");
    else if (!castPath_.empty())
        sd_bus_call_method_async(b, nullptr, mutter::kScreenCastName, castPath_.c_str(), mutter::kScreenCastSession,
                                 "Stop", nullptr, nullptr, "");
    // The async calls may only be queued so far; the flush writes them out before the connection
    // is dropped.
    sd_bus_flush(b);
}

// Stop goes first because it needs the bus. The slots are released here, before the member `bus_`
// is destroyed, which also ends the callbacks holding this object's address. Matches never made
// are null, which unref accepts.
MutterCastSession::~MutterCastSession() {
    stopSessions();
    sd_bus_slot_unref(streamAdded_);
    sd_bus_slot_unref(castClosed_);
    sd_bus_slot_unref(remoteClosed_);
    sd_bus_slot_unref(ownerChanged_);
}

}  // namespace velkora
