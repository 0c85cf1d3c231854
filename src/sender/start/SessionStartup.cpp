/*
 * Runs the start-up as a chain of callbacks on one queue: poll for the screen permission, follow
 * the session to an admitted generation, start the capture its mode asks for, then poll for the
 * remote control permission where the chosen mode needs it. Pending callbacks hold a shared
 * reference to the object, so the chain keeps itself alive between steps. The session is not held
 * across those waits: it is reached again after each one and may be gone by then. Every ending
 * goes through one function that uses up the completion callback.
 */
#include "sender/start/SessionStartup.h"

#include <cerrno>

#include "sender/capture/SenderStartErrors.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/handshake/SessionFollow.h"

namespace velkora {
namespace {

// Reported for a cancel seen at a pause and for a session that is gone around a capture start; the
// permission polls end with success instead when the session is gone.
Error startupCancellation() { return Error{"cancelled: the start-up ended", ECANCELED}; }

// Every way of adding a display was refused, as opposed to a display that came and was not listed in
// time or a capture service that did not answer.
bool noDisplayCouldBeAdded(const Error& error) {
    return error.code == senderstart::kDisplayNotCreated || error.code == senderstart::kSavedStateBlocksDisplays;
}

std::string_view modeRawValue(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::mirror: return "mirror";
    case CaptureMode::extend: return "extend";
    case CaptureMode::window: return "window";
    }
    // Reached only for a value outside the enumerators; without a default case the compiler can
    // warn when a mode is added.
    return "mirror";
}

}  // namespace

// The permissions are kept by reference, so they must outlive every pending step; the shared
// references in the callbacks do not extend their life.
SessionStartup::SessionStartup(CaptureStartHost::Reach session, std::shared_ptr<Scheduler> queue,
                               CapturePermissions& permissions, std::shared_ptr<CaptureModeStarts> starts,
                               Reports reports, Done done)
    : session_(std::move(session)), queue_(std::move(queue)), permissions_(permissions), starts_(std::move(starts)),
      reports_(std::move(reports)), done_(std::move(done)) {}

// Needs the object to be owned by a shared_ptr already. Nothing is checked before this returns, as
// the first step is posted.
void SessionStartup::run() {
    queue_->post([self = shared_from_this()] { self->waitForScreenRecording(true); });
}

// Empties the callback before calling it, so a second ending does nothing, even one made from
// inside the callback.
void SessionStartup::finish(Status status) {
    if (auto done = std::exchange(done_, nullptr)) done(std::move(status));
}

// The flag is read only when the delay is over: a cancel 0.5 s into a 2 s poll is reported about
// 1.5 s later. It is a plain bool, so cancel() belongs on this same queue.
void SessionStartup::pause(Duration delay, std::function<void()> then) {
    queue_->schedule(delay, [self = shared_from_this(), then = std::move(then)] {
        if (self->cancelled_) return self->finish(Unexpected<Error>{startupCancellation()});
        then();
    });
}

// `first` keeps the messages to one each: the request appears on the first pass only, and the
// grant is logged only if there was a wait.
void SessionStartup::waitForScreenRecording(bool first) {
    if (permissions_.screenRecordingGranted()) {
        if (!first) reports_.log("Screen Sharing permission granted");
        return follow();
    }
    if (first) {
        reports_.status("Screen Sharing permission needed — see Permissions below");
        reports_.log("Screen Sharing permission missing — waiting for grant via the permission panel");
    }
    pause(kPermissionPoll, [self = shared_from_this()] {
        auto host = self->session_();
        if (!host || host->stopped()) return self->finish({});  // a stopped session ends quietly
        self->waitForScreenRecording(false);
    });
}

void SessionStartup::follow() {
    SessionFollow::Options options;
    options.log = reports_.log;
    // Lets a cancel reach the follow step, which does not go through pause().
    options.cancelled = [self = shared_from_this()] { return self->cancelled_; };
    SessionFollow::Host::Reach followed = [session = session_]() -> std::shared_ptr<SessionFollow::Host> {
        return session();
    };
    auto follow = std::make_shared<SessionFollow>(std::move(followed), queue_, std::move(options),
                                                  [self = shared_from_this()](Result<ApplicationReadySession> session) {
        if (!session) return self->finish(Unexpected<Error>{session.error()});
        // Read before the move: argument order is unspecified, so reading it within the call could
        // see a moved-from session.
        const uint64_t admitted = session->generation;
        self->startMode(std::move(*session), admitted);
    });
    follow->run();
}

void SessionStartup::startMode(ApplicationReadySession session, uint64_t admitted) {
    auto host = session_();
    if (!host) return finish(Unexpected<Error>{startupCancellation()});
    // Read once, so the log, the trace and the switch agree on the mode.
    const CaptureMode mode = host->facts().mode;
    reports_.log("startupStep: admitted generation=" + std::to_string(admitted) + " mode=" + std::string(modeRawValue(mode)));
    host->beginStartTrace(std::string(modeRawValue(mode)), admitted);
    // A failed start ends here with its own error; only a running capture goes on to the
    // permission wait.
    auto thenAccessibility = [self = shared_from_this()](Status started) {
        if (!started) return self->finish(std::move(started));
        self->waitForAccessibility(true);
    };
    auto finishWith = [self = shared_from_this()](Status started) { self->finish(std::move(started)); };
    switch (mode) {
    case CaptureMode::extend:
        host->reportWaiting();
        // A desktop that cannot take another display at all (no spare output, a screen that cannot grow)
        // cannot extend: the device is told so and sees this computer's screen instead of a session that
        // ends. Other failures end the start-up.
        return starts_->startExtend(session, admitted, [self = shared_from_this(), session, admitted, thenAccessibility](Status started) {
            // Success and unrelated failures both take this way out. Only a refused display goes
            // on to Mirror, whose result then decides how the start-up ends, without a permission
            // wait.
            if (started || !noDisplayCouldBeAdded(started.error())) return thenAccessibility(std::move(started));
            auto host = self->session_();
            if (!host) return self->finish(Unexpected<Error>{startupCancellation()});
            self->reports_.log("extend: no display could be added on this desktop (" + started.error().message +
                               ") — streaming Mirror");
            host->fallBackToMirror();
            host->sendExtendUnavailable();
            self->starts_->startMirror(session, admitted, true, [self](Status mirrored) { self->finish(std::move(mirrored)); });
        });
    case CaptureMode::window:
        // A missing count and a count of 0 both stream Mirror without trying Window mode; 1 or
        // more goes on.
        if (!session.info.ws || *session.info.ws < 1) {
            reports_.log("workspace: receiver has no window workspaces — streaming Mirror");
            host->fallBackToMirror();
            return starts_->startMirror(session, admitted, false, finishWith);
        }
        // A desktop that cannot list its windows at all (a Wayland session) refuses Window mode: the session
        // it was kept for streams the whole desktop in Mirror instead, and the device's picker says why.
        return starts_->startWindow(session, admitted, [self = shared_from_this(), session, admitted, thenAccessibility](Status started) {
            // ENOTSUP alone leads to Mirror; any other error ends the start-up.
            if (started || started.error().code != ENOTSUP) return thenAccessibility(std::move(started));
            auto host = self->session_();
            if (!host) return self->finish(Unexpected<Error>{startupCancellation()});
            self->reports_.log("workspace: " + started.error().message + " here — streaming Mirror");
            host->fallBackToMirror();
            self->starts_->startMirror(session, admitted, true, [self](Status mirrored) { self->finish(std::move(mirrored)); });
        });
    case CaptureMode::mirror: return starts_->startMirror(session, admitted, true, finishWith);
    }
}

// The capture has already started here, so this wait delays only the completion callback, not the
// stream.
void SessionStartup::waitForAccessibility(bool first) {
    if (permissions_.accessibilityGranted()) {
        if (!first) reports_.log("Remote Control permission granted — touch input live");
        return finish({});
    }
    if (first) reports_.status("Grant Remote Control to control this computer from the device");
    pause(kPermissionPoll, [self = shared_from_this()] {
        auto host = self->session_();
        // Ends with success, but a cancel seen at the same tick wins, because pause() checks it
        // first.
        if (!host || host->stopped()) return self->finish({});
        self->waitForAccessibility(false);
    });
}

}  // namespace velkora
