/*
 * Runs one arrangement request at a time through the phases idle, confirming and applied. A
 * request is checked against a fresh reading of the displays, then confirmed by the owner or by
 * the standing permission, then applied for the session, and finally kept or put back. Everything
 * about the running request sits in pending_, and its token ties timers and answers to it, so late
 * ones are ignored. The shared exclusivity is taken before pending_ is filled and given back
 * whenever the phase returns to idle. After each move the displays are read again, because success
 * is judged by where they actually are.
 */
#include "displays/arrangement/DisplayArrangementService.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }
}  // namespace

// Retries until the generator succeeds and the value is not 0, the token of an empty Pending.
uint64_t randomArrangementToken() {
    for (;;) {
        uint64_t token = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&token), sizeof token) == 1 && token != 0) return token;
    }
}

// Releasing is harmless when this service isn't the holder, since the address is compared. The
// displays are not put back here; sessionEnded does that.
DisplayArrangementService::~DisplayArrangementService() {
    if (env_.exclusivity) env_.exclusivity->release(this);
}

std::shared_ptr<DisplayArrangementService> DisplayArrangementService::make(Environment environment) {
    return std::make_shared<DisplayArrangementService>(std::move(environment));
}

// View and states come from the same snapshot, so their display IDs always agree.
DisplayArrangementService::Reading DisplayArrangementService::read() {
    Reading reading;
    reading.view = makeArrangementDisplays(OverviewDisplayLayout::make(env_.configurator->currentDisplays()));
    reading.states = displayStates(reading.view.displays);
    return reading;
}

ArrangementOrigins DisplayArrangementService::currentOrigins() {
    ArrangementOrigins origins;
    for (const auto& display : read().view.displays) origins[display.id] = display.frame.origin();
    return origins;
}

void DisplayArrangementService::reply(int64_t req, DisplayArrangeState state, std::optional<std::string> reason,
                                      std::optional<int64_t> revertIn) {
    if (env_.sendMessage) env_.sendMessage(DisplayArrangeStateMessage{req, state, std::move(reason), revertIn}.message());
}

void DisplayArrangementService::logRequest(const std::string& text) {
    if (env_.log) env_.log("display arrange: request " + std::to_string(pending_.req) + text);
}

// Ends a request that holds the exclusivity. The phase, the right and pending_ are all reset
// before the reply goes out, so code reached through sendMessage already finds the service idle.
// The request number is copied first because clearing pending_ erases it.
void DisplayArrangementService::finish(DisplayArrangeState state, std::optional<std::string> reason) {
    phase_ = Phase::idle;
    env_.exclusivity->release(this);
    const int64_t req = pending_.req;
    pending_ = {};
    reply(req, state, std::move(reason));
}

void DisplayArrangementService::cancelTimer() {
    if (pending_.timer) pending_.timer->cancel();
    pending_.timer.reset();
}

// The callback holds the service weakly and carries the token of now. If it fires after the
// service is gone nothing happens, and if another request has started, the token check in the
// action drops it. Set pending_.token before calling this.
Timer DisplayArrangementService::scheduleForToken(int seconds, void (DisplayArrangementService::*action)(uint64_t)) {
    std::weak_ptr<DisplayArrangementService> weak = weak_from_this();
    const uint64_t token = pending_.token;
    return env_.queue->schedule(std::chrono::seconds(seconds), [weak, token, action] {
        if (auto service = weak.lock()) ((*service).*action)(token);
    });
}

void DisplayArrangementService::handleRequest(const nlohmann::json& message, bool inputLive, bool alwaysAllowed,
                                              std::function<bool()> controlStillAllowed) {
    auto request = parseArrangeRequest(message);
    if (!request) {
        // Without an integer "req" the device couldn't match an answer to its request, so none is
        // sent.
        if (auto req = wire::readInteger(message, "req")) reply(*req, DisplayArrangeState::denied, "malformed");
        return;
    }
    if (!inputLive) return reply(request->req, DisplayArrangeState::denied, "control");
    // Until the exclusivity is taken, refusals must use reply, not finish: finish would clear
    // pending_ and end the request that is already running.
    if (phase_ != Phase::idle) return reply(request->req, DisplayArrangeState::denied, "busy");
    if (!env_.exclusivity->take(this)) return reply(request->req, DisplayArrangeState::denied, "busy");

    pending_ = {};
    pending_.req = request->req;
    pending_.controlStillAllowed = std::move(controlStillAllowed);
    const Reading reading = read();
    // From here on this service holds the exclusivity, so every early exit goes through finish to
    // give it back.
    if (!baseMatchesDisplays(request->base, reading.view.displays)) return finish(DisplayArrangeState::denied, "stale");
    auto validated = validateArrangement(request->origins, reading.view.displays, reading.view.members);
    if (auto* rejection = std::get_if<DisplayArrangementRejection>(&validated))
        return finish(DisplayArrangeState::denied, std::string(rejection->reason()));

    pending_.changes = std::get<ArrangementOrigins>(validated);
    pending_.previous = reading.states;
    pending_.expected = reading.states;
    const auto relative = relativeOrigins(reading.view.displays);
    // Builds the full picture expected after the move: changed displays at their new origin, the
    // others at their present place relative to the main display. With the main display at (0, 0)
    // and display 2 moving from (1512, 0) to (-1920, 0), the expected origins are (0, 0) and
    // (-1920, 0). The lookup with at() can't miss, as both maps come from the same reading.
    for (auto& [id, state] : pending_.expected) {
        auto changed = pending_.changes.find(id);
        const DisplayPoint target = changed != pending_.changes.end() ? changed->second : relative.at(id);
        state.frame.x = target.x;
        state.frame.y = target.y;
    }
    pending_.token = env_.makeToken();

    // The phase must be confirming first, or decide would ignore the answer. This path skips only
    // the question; allow still checks control and the displays.
    if (alwaysAllowed) {
        phase_ = Phase::confirming;
        return decide(pending_.token, DisplayArrangementDecision::allow);
    }
    pending_.timer = scheduleForToken(kConfirmSeconds, &DisplayArrangementService::confirmTimedOut);
    phase_ = Phase::confirming;
    reply(pending_.req, DisplayArrangeState::awaitingHostConfirm, std::nullopt);
    logRequest(" asks this computer's owner (" + std::to_string(pending_.changes.size()) + " display(s))");

    DisplayArrangementConfirmationRequest question;
    question.token = pending_.token;
    question.deviceName = env_.deviceName;
    // The changes are walked in ascending ID order, which gives the question's list its promised
    // order.
    for (const auto& [id, after] : pending_.changes)
        for (const auto& display : reading.view.displays)
            if (display.id == id) question.changes.push_back({id, display.frame, after});
    for (const auto& display : reading.view.displays)
        if (display.isMain) {
            question.mainFrame = {0, 0, display.frame.width, display.frame.height};
            break;
        }
    // The answer may come from any thread; it is handed to the session's queue, and to this service
    // only while it still exists.
    std::weak_ptr<DisplayArrangementService> weak = weak_from_this();
    // The queue pointer is copied because the service may be gone when the answer comes. Posting
    // also means that even an answer given inside present reaches decide only as a separate task
    // on the queue.
    Scheduler* queue = env_.queue;
    const uint64_t token = pending_.token;
    env_.confirmer->present(question, [weak, queue, token](DisplayArrangementDecision decision) {
        queue->post([weak, token, decision] {
            if (auto service = weak.lock()) service->decide(token, decision);
        });
    });
}

// A second answer, or one that arrives after the timeout, fails this check and changes nothing.
void DisplayArrangementService::decide(uint64_t token, DisplayArrangementDecision decision) {
    if (phase_ != Phase::confirming || token != pending_.token) return;
    // Stops the confirmation timer before allow stores the revert timer in the same field.
    cancelTimer();
    switch (decision) {
    case DisplayArrangementDecision::deny: return finish(DisplayArrangeState::denied, "declined");
    case DisplayArrangementDecision::busy: return finish(DisplayArrangeState::denied, "busy");
    case DisplayArrangementDecision::unavailable: return finish(DisplayArrangeState::denied, "unavailable");
    case DisplayArrangementDecision::allow: return allow();
    }
}

void DisplayArrangementService::allow() {
    // Control may have been lost while the owner was thinking, so it is asked again right before
    // the move. A missing callback counts as no.
    if (!pending_.controlStillAllowed || !pending_.controlStillAllowed())
        return finish(DisplayArrangeState::denied, "control");
    // Any difference from the reading the owner was asked about, even in a display that wouldn't
    // move, makes the request stale.
    if (read().states != pending_.previous) return finish(DisplayArrangeState::denied, "stale");
    // The false flag applies the origins without making them permanent; only keep passes true.
    if (!env_.configurator->apply(pending_.changes, false)) {
        logRequest(" not applied (configuration error)");
        return finish(DisplayArrangeState::failed, "configurationError");
    }
    const ArrangementStates now = read().states;
    if (now != pending_.expected) {
        // The displays ended up somewhere unexpected, so the baseline is where they are now. With
        // pending_.expected, restore would skip the displays that missed their target.
        const bool restored = restore(now, false);
        logRequest(std::string(" not applied as asked, restored=") + flag(restored));
        return finish(DisplayArrangeState::failed, "notApplied");
    }
    pending_.timer = scheduleForToken(kRevertSeconds, &DisplayArrangementService::revertTimerFired);
    phase_ = Phase::applied;
    reply(pending_.req, DisplayArrangeState::applied, std::nullopt, kRevertSeconds);
    logRequest(" applied for this session; reverting in " + std::to_string(kRevertSeconds) + " s unless kept");
}

// Makes an applied arrangement permanent. The revert timer is stopped first, and every check that
// fails after that leads back to the old arrangement, so the displays can't stay moved without a
// timer.
void DisplayArrangementService::keep(int64_t req, bool verified) {
    if (phase_ != Phase::applied || req != pending_.req) return;
    cancelTimer();
    if (!verified || !pending_.controlStillAllowed || !pending_.controlStillAllowed()) return revertApplied("control");
    // Something else has changed the displays since the move, so they are not saved in this state.
    if (read().states != pending_.expected) return revertApplied("displaysChanged");
    if (!env_.configurator->apply(pending_.changes, true)) {
        const bool restored = restore(pending_.expected, false);
        logRequest(std::string(" save failed, restored=") + flag(restored));
        return finish(DisplayArrangeState::failed, "notApplied");
    }
    const ArrangementStates now = read().states;
    if (now == pending_.expected) {
        logRequest(" kept");
        return finish(DisplayArrangeState::kept, std::nullopt);
    }
    // The permanent apply reported success, so the way back is applied permanently as well. The
    // baseline is again the present state, since it isn't the expected one.
    const bool restored = restore(now, true);
    logRequest(std::string(" not kept (the display server didn't keep it), restored=") + flag(restored));
    finish(DisplayArrangeState::failed, "notApplied");
}

// During confirming nothing has moved yet, so the answer is "denied" rather than "reverted". An
// idle service does nothing.
void DisplayArrangementService::revertRequested(int64_t req) {
    if (req != pending_.req) return;
    if (phase_ == Phase::applied) return revertApplied("requested");
    if (phase_ == Phase::confirming) {
        cancelTimer();
        env_.confirmer->dismiss(pending_.token);
        finish(DisplayArrangeState::denied, "requested");
    }
}

void DisplayArrangementService::recheckControl() {
    // A request goes on only while its callback exists and still says yes.
    if (phase_ == Phase::idle || (pending_.controlStillAllowed && pending_.controlStillAllowed())) return;
    if (phase_ == Phase::applied) return revertApplied("control");
    cancelTimer();
    env_.confirmer->dismiss(pending_.token);
    finish(DisplayArrangeState::denied, "control");
}

void DisplayArrangementService::confirmTimedOut(uint64_t token) {
    if (phase_ != Phase::confirming || token != pending_.token) return;
    // This timer has just fired, so its handle is dropped without a cancel.
    pending_.timer.reset();
    env_.confirmer->dismiss(token);
    finish(DisplayArrangeState::denied, "timeout");
}

void DisplayArrangementService::revertTimerFired(uint64_t token) {
    if (phase_ != Phase::applied || token != pending_.token) return;
    revertApplied("timeout");
}

// Puts an applied arrangement back and reports the outcome. The session hears the present origins
// even when the restore was incomplete, and before the final message goes to the device.
void DisplayArrangementService::revertApplied(const std::string& reason) {
    cancelTimer();
    const bool restored = restore(pending_.expected, false);
    if (env_.onArrangementRestored) env_.onArrangementRestored(currentOrigins());
    if (restored) {
        logRequest(" reverted (" + reason + ")");
        return finish(DisplayArrangeState::reverted, reason);
    }
    logRequest(" revert (" + reason + ") not applied as asked");
    // Only "displaysChanged" survives as a reason after a failed restore; the others become
    // "notApplied".
    finish(DisplayArrangeState::failed, reason == "displaysChanged" ? "displaysChanged" : "notApplied");
}

// Moves the changed displays back to their previous origins, but only those still standing where
// `baseline` says. If display 2 went from (1512, 0) to (-1920, 0) and is still there, it returns
// to (1512, 0); if someone has since moved it elsewhere, it stays and the result is false. True
// means that every changed display is back and a new reading confirms it.
bool DisplayArrangementService::restore(const ArrangementStates& baseline, bool permanently) {
    const Reading reading = read();
    ArrangementOrigins origins;
    bool complete = true;
    for (const auto& [id, unused] : pending_.changes) {
        auto previous = pending_.previous.find(id);
        auto current = reading.states.find(id);
        // A display that has been unplugged can't go back, but the others still can.
        if (previous == pending_.previous.end() || current == reading.states.end()) {
            complete = false;
            continue;
        }
        // Already in its old state: nothing to move, and no failure.
        if (current->second == previous->second) continue;
        auto base = baseline.find(id);
        // Only a display still where the arrangement left it, and otherwise unchanged, goes back.
        if (base == baseline.end() || current->second.frame.origin() != base->second.frame.origin() ||
            !current->second.isMovable || !previous->second.isMovable || !base->second.isMovable ||
            !current->second.sameButFrame(previous->second) || !current->second.sameButFrame(base->second)) {
            complete = false;
            continue;
        }
        origins[id] = previous->second.frame.origin();
    }
    // With nothing to move, the result is true only when no display had to be skipped.
    if (origins.empty()) return complete;

    ArrangementStates target = reading.states;
    for (const auto& [id, origin] : origins) {
        target[id].frame.x = origin.x;
        target[id].frame.y = origin.y;
    }
    if (target != pending_.previous) {
        // Something stays away from its old place: the result must still be a valid arrangement.
        auto validated = validateArrangement(origins, reading.view.displays, reading.view.members);
        auto* accepted = std::get_if<ArrangementOrigins>(&validated);
        // Validation may restate origins relative to the main display. If its result differs from
        // what was asked, applying would not give `target`, so nothing is moved.
        if (!accepted || *accepted != origins) return false;
    }
    if (!env_.configurator->apply(origins, permanently)) return false;
    return complete && read().states == target;
}

// Ends whatever is running without a message to the device. The restore comes before the cleanup
// because it reads pending_.
void DisplayArrangementService::sessionEnded() {
    if (phase_ == Phase::applied) {
        cancelTimer();
        const bool restored = restore(pending_.expected, false);
        logRequest(std::string(" reverted (session ended), restored=") + flag(restored));
        if (env_.onArrangementRestored) env_.onArrangementRestored(currentOrigins());
    } else if (phase_ == Phase::confirming) {
        cancelTimer();
        env_.confirmer->dismiss(pending_.token);
        logRequest(" withdrawn (session ended)");
    } else {
        return;
    }
    phase_ = Phase::idle;
    env_.exclusivity->release(this);
    pending_ = {};
}

}  // namespace velkora
