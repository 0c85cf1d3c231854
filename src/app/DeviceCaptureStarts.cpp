/*
 * Begins the Mirror, Extend and Window captures of one session. Each start first claims its place
 * in the session's capture and carries that claim through its waits, so that a slow older start
 * can't displace a newer one. Mirror either captures directly or goes through the readiness wait,
 * Extend supplies hooks that the session's extend part calls for listing and capture, and Window
 * hands over to WindowModeStart. attach must come before any start, since the session reach, its
 * box and its queue are set there.
 */
#include "app/DeviceCaptureStarts.h"

#include <cerrno>

#include "displays/topology/DisplayReading.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "foundation/Log.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/capture/DisplayListingWait.h"
#include "sender/session/SenderSession.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/extend/SessionExtend.h"
#include "sender/mirror/SessionMirrorReadiness.h"
#include "sender/start/StartTrace.h"

namespace velkora {

namespace {

// Converts to the form an Extend answer takes, where an empty optional means success.
std::optional<Error> errorOf(const Status& status) {
    if (status.ok()) return std::nullopt;
    return status.error();
}

}  // namespace

void DeviceCaptureStarts::startMirror(const ApplicationReadySession& ready, uint64_t generation,
                                      bool checkUsableDisplay, Done done) {
    // Claimed before the waits ahead: a Mirror start that begins later wins over this one.
    const std::optional<uint64_t> claim = claimStart();
    const VirtualDisplay::Services& displays = extend_.displays;
    // Without a display reader there is nothing to check, and Mirror starts directly as if no
    // check had been asked for.
    if (checkUsableDisplay && displays.displays) {
        // Our own virtual displays are not what Mirror shows.
        const std::set<DisplayID> ours = displays.registry ? displays.registry->allDisplayIDs() : std::set<DisplayID>{};
        auto host = session_ ? session_() : nullptr;
        // With our own displays left out, a computer whose only display is one the program made
        // counts as having none usable. If the session is already gone, the check is skipped and
        // the plain start below is used.
        if (host && !hasUsablePhysicalDisplay(*displays.displays, ours)) {
            SessionMirrorReadiness::Hooks hooks;
            hooks.startMirror = [mirror = mirror_, session = session_, queue = queue_, claim](
                                    uint64_t admitted, std::function<void(Status)> started) {
                // Reuses the claim taken at the top. A fresh claim here would let this Mirror
                // start, once its wait is over, win over an Extend or Window start begun in the
                // meantime.
                mirror->start(session, queue, admitted, std::move(started), claim);
            };
            // The two power hooks are set together or not at all; without a power service the
            // readiness wait has neither.
            if (auto power = window_.displayPower) {
                hooks.displaysAsleep = [power] { return power->displaysAsleep(); };
                // Lighting the screen stands for the user's activity; the server's answer is logged.
                hooks.declareUserActivity = [power](std::string_view) {
                    return std::to_string(power->promoteInteractiveWake());
                };
            }
            // Asks the registry each time instead of reusing `ours`, so a virtual display made
            // during the wait is recognised as our own too.
            hooks.ownDisplays = [registry = displays.registry] {
                return registry ? registry->allDisplayIDs() : std::set<DisplayID>{};
            };
            // The readiness wait is started on the session's queue. The session is looked up again
            // there, because it may have ended between the post and the job.
            return queue_->post([session = session_, generation, protocolVersion = ready.info.protocolVersion(),
                                 &screens = *displays.displays, hooks = std::move(hooks),
                                 done = std::move(done)]() mutable {
                if (auto host = session())
                    host->mirrorReadiness().start(generation, protocolVersion, screens, std::move(hooks),
                                                  std::move(done));
            });
        }
    }
    mirror_->start(session_, queue_, generation, std::move(done), claim);
}

void DeviceCaptureStarts::startExtend(const ApplicationReadySession& ready, uint64_t generation, Done done) {
    auto host = session_ ? session_() : nullptr;
    // Extend can't go on without a session, since both the claim and the extend part belong to it.
    if (!host) return done(unexpected(Error{"cancelled: the sender session is gone", ECANCELED}));
    // Claimed before the display is made: a start that begins later wins over this one.
    const uint64_t claim = host->claimCaptureStart();

    SessionExtend::StartHooks hooks;
    // This hook holds the way to reach the session, not the session itself, so a pending listing
    // wait doesn't keep an ended session alive.
    hooks.waitForListed = [session = session_, content = extend_.content, waits = extend_.waits,
                           displays = extend_.displays.displays, generation](uint32_t displayID,
                                                                             SessionExtend::Answer answer) {
        // The display was just made: the start's trace notes it and then its listing.
        auto host = session();
        std::shared_ptr<StartTrace> trace = host ? host->startTrace() : nullptr;
        // Lets go of the session before the wait begins; the trace is held on its own and can
        // still be written to.
        host.reset();
        if (trace) trace->stage("displayCreated", "id=" + std::to_string(displayID));
        DisplayListingWait::Request request;
        request.displayID = displayID;
        // Ends the wait early when the session is gone or when `generation` has become stale,
        // instead of waiting on for a display nobody will capture.
        request.abandoned = [session, generation] {
            auto host = session();
            return !host || host->isStaleStart(generation);
        };
        DisplayListingWait::Reports reports;
        reports.log = [](std::string_view line) { log(line); };
        reports.status = [session](std::string text) { captureStart::postStatus(session, std::move(text)); };
        reports.describe = DisplayListingWait::readingFrom(displays);
        // Set only when there is a trace, so the callback can use it without a test.
        if (trace)
            reports.listed = [trace](uint32_t id, int answers) {
                trace->stage("displayListed", "id=" + std::to_string(id) + " answers=" + std::to_string(answers));
            };
        DisplayListingWait::start(content->fetch(), *waits, std::move(request), std::move(reports),
                                  [answer = std::move(answer)](Result<MonitorDescription> listed) {
            answer(listed.ok() ? std::nullopt : std::optional<Error>(listed.error()));
        });
    };
    // Runs after the display has been made and listed, yet passes the claim taken before both. A
    // start that began during those steps therefore still wins.
    hooks.startCapture = [session = session_, defaults = extend_.defaults, claim](uint32_t displayID, CaptureSize size,
                                                                                  int, std::optional<uint64_t> expected,
                                                                                  SessionExtend::Answer answer) {
        auto host = session();
        // Answered as a cancellation, since a session that went away is not a capture failure.
        if (!host) return answer(startCancelled("the sender session is gone"));
        captureStart::startDisplay(*host, *defaults, displayID, size.width, size.height, expected, {},
                                   [answer = std::move(answer)](Status status) { answer(errorOf(status)); }, claim);
    };
    hooks.listDisplays = [content = extend_.content](std::function<void(std::vector<uint32_t>)> listed) {
        content->listDisplayIDs(std::move(listed));
    };
    host->extend().start(ready.info, generation, extend_.displays, extend_.defaults, std::move(hooks),
                            std::move(done));
}

// claimStart() is an argument, so it is evaluated before WindowModeStart::start runs at all. With
// the session gone the empty claim is passed on, where startExtend would end at once.
void DeviceCaptureStarts::startWindow(const ApplicationReadySession& ready, uint64_t generation, Done done) {
    // Claimed before the carrier display is looked for: a start that begins later wins over this one.
    WindowModeStart::start(SenderSession::windowStartReach(box_), queue_, window_, ready.info, generation,
                           std::move(done), claimStart());
}

// Each call takes a new claim, so a mode start calls this once and passes the value along; a
// second call would count as a later start.
std::optional<uint64_t> DeviceCaptureStarts::claimStart() const {
    auto host = session_ ? session_() : nullptr;
    if (!host) return std::nullopt;
    return host->claimCaptureStart();
}

}  // namespace velkora
