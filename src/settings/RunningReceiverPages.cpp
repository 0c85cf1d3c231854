/*
 * Connects the receiver's streaming page to whichever session is running. Building the page looks
 * the stream receiver up, gathers its state into plain facts and passes this object along as the
 * host for the page's controls. The requests sent through the stream look it up anew each time, so
 * a page drawn earlier never holds on to a session that has ended. Audio preference and sync
 * offset go to the controller itself and so need no running stream.
 */
#include "settings/RunningReceiverPages.h"

#include "receiver/ReceiverController.h"
#include "receiver/StreamReceiver.h"

namespace velkora {

namespace {

// Null means not running, and each caller checks for it. The controller is asked first, as its
// session is dereferenced only while it runs.
StreamReceiver* runningStreamReceiver(ReceiverController& controller) {
    return controller.isRunning() ? controller.receiver()->streamReceiver() : nullptr;
}

// What a page shows while the role has no running receiver: why, when the role waits or cannot start.
SettingsPage receiverNotRunningPage(ReceiverController& controller, const std::string& title) {
    SettingsRow note;
    note.kind = SettingsRow::Kind::caption;
    note.title = "The receiver is not running.";
    SettingsSection section{"", {}, ""};
    // A wait for another receiver or a lock problem replaces the general note with the
    // controller's status title, or with empty text when there is none.
    if (controller.waitingForOtherReceiver() || controller.lockProblem()) {
        note.title = controller.statusTitle() ? controller.statusTitle()->text : "";
        section.rows.push_back(std::move(note));
        // Only a lock problem offers a button; a mere wait shows the status alone.
        if (controller.lockProblem()) {
            SettingsRow again;
            again.kind = SettingsRow::Kind::button;
            again.title = "Try Again";
            // Holds the controller by reference, so it must outlive the page.
            again.press = [&controller] { controller.start(); };
            section.rows.push_back(std::move(again));
        }
    } else {
        section.rows.push_back(std::move(note));
    }
    return SettingsPage{title, {std::move(section)}};
}

// Copies the values out, so the page is built from one snapshot and changes only when it is built
// again.
ReceiverStreamingFacts streamingFactsOf(StreamReceiver& receiver, const ReceiverSession& session, int avSyncOffsetMs) {
    const auto& published = receiver.published();
    const auto& maxFPS = receiver.requests().maxFPS();
    ReceiverStreamingFacts facts;
    facts.connected = published.connected;
    facts.senderProtocolVersion = receiver.input().gates().senderProtocolVersion;
    facts.sender = published.senderState;
    facts.confirmedMaxFPS = maxFPS.confirmed;
    facts.pendingMaxFPS = maxFPS.pending;
    facts.lastMaxFPSState = receiver.requests().lastMaxFPSState();
    // Left at its default while the session has no frame rate to show.
    if (auto fps = session.shownFramesPerSecond()) facts.fps = double(*fps);
    // Audio counts as playing only when both this side and the sender have it enabled.
    facts.audioPlaying = published.audioEnabled && published.senderState.audioEnabled;
    facts.avSyncOffsetMs = avSyncOffsetMs;
    return facts;
}

}  // namespace

SettingsPage RunningReceiverPages::streamingPage(const std::string& title) {
    StreamReceiver* receiver = runningStreamReceiver(controller_);
    if (!receiver) return receiverNotRunningPage(controller_, title);
    // The session can be dereferenced here because the lookup above succeeded only with the
    // controller running.
    SettingsPage page = receiverStreamingPage(streamingFactsOf(*receiver, *controller_.receiver(), controller_.avSyncOffsetMs()),
                                              defaults_, adaptive_, *this);
    // Replaces the title the page builder set, so the running page and the not-running note carry
    // the same one.
    page.title = title;
    return page;
}

// With no stream running the request is dropped, not kept for the next session; the next three
// methods do the same.
void RunningReceiverPages::requestStreamingProfile(const std::string& profile, const std::string& customFrameRate) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_))
        receiver->requests().requestStreamingProfile(profile, customFrameRate);
}

void RunningReceiverPages::sendStreamingPriority(const std::string& priority) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().sendStreamingPriority(priority);
}

void RunningReceiverPages::requestMaxFPS(bool enabled, int64_t maxFPS) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().requestMaxFPS(enabled, maxFPS);
}

void RunningReceiverPages::resyncAudio() {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requestResync();
}

// Passed on even while nothing runs, unlike the requests above.
void RunningReceiverPages::setAudioPreferred(bool preferred) { controller_.setAudioPreferred(preferred); }

void RunningReceiverPages::setAVSyncOffset(int64_t milliseconds) { controller_.setAVSyncOffset(milliseconds); }

}  // namespace velkora
