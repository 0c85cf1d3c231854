#pragma once
// What the sender reports about itself on a live session (its display and mirror state, video, audio,
// codec, lock, caret, trackpad layout and welcome), kept as the state the receiver's window and settings
// show. A report first does what it must on the receiver's queue (the media resets, the caret's order,
// the trackpad layout's gates) and then changes the shown state on the main actor; the input gates and
// the request facts that follow the sender's state are kept current from here too.
//
// Threads: the handlers and `connectionAdopted` run on the receiver's queue; everything else, and all
// the state this object keeps for the views, on the main actor.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/UserDefaults.h"
#include "receiver/control/ReceiverControlDispatcher.h"
#include "receiver/control/ReceiverInputMessages.h"
#include "receiver/session/ReceiverMediaSink.h"
#include "receiver/session/ReceiverPublished.h"
#include "receiver/control/ReceiverSenderRequests.h"
#include "receiver/control/ReceiverSenderState.h"
#include "receiver/session/ReceiverSessionFacts.h"
#include "receiver/session/ReceiverSessionHops.h"
#include "receiver/control/ReceiverTrackpadLayout.h"

namespace velkora {

// Who hears of the sender's state besides the views (main actor).
struct ReceiverSenderObservers {
    // Every input grant the sender announces, and its input resets.
    std::function<void(SessionInputWireState)> onAllowInputStateChange;
    std::function<void()> onInputReset;
    // After every display-state change (paused true), every "receiverUI" and every smart-touch probe
    // answer; and, before the lock tag on input changes, that it is about to.
    std::function<void(bool paused)> onDisplayStateChange;
    std::function<void(const ReceiverUIPreferenceUpdate&)> onReceiverUIPreferences;
    std::function<void(const SmartTouchProbeResult&)> onSmartTouchProbeResult;
    std::function<void()> onLockScreenInputBoundary;
};

// What the sender's reports need of the session that owns them.
class ReceiverSenderReportsHost {
public:
    virtual ~ReceiverSenderReportsHost() = default;
    // Main actor: applies `change` to what the views show; a change that answers true is announced.
    virtual void publish(const std::function<bool(StreamReceiverPublished&)>& change) = 0;
    // Receiver queue: the live connection's session is admitted.
    virtual bool sessionAdmitted() const = 0;
};

class ReceiverSenderReports {
public:
    struct Collaborators {
        ReceiverInputMessages* input = nullptr;      // main actor
        ReceiverSenderRequests* requests = nullptr;  // main actor
        ReceiverMediaSink* media = nullptr;          // receiver queue; none: media is not read
        UserDefaults* defaults = nullptr;
        const ReceiverSessionFacts* facts = nullptr;  // receiver queue
        const ReceiverSenderObservers* observers = nullptr;    // main actor
        ReceiverSessionHops hops;
    };

    ReceiverSenderReports(Collaborators collaborators, ReceiverSenderReportsHost& host);

    // Receiver queue: the handlers of every report this object takes.
    void addHandlers(ReceiverControlDispatcher::Handlers& handlers);
    // Receiver queue: a connection became the session's; the old connection's caret and layout go.
    void connectionAdopted();

    // Main actor.
    void sessionPhaseChanged(const ReceiverSessionState& state);
    // The session ended: what the sender reported about this session is forgotten.
    void sessionEnded();
    // The user's answers to "Mirror isn't available yet", and the user's Disconnect.
    void useExtendInstead();
    void waitForMirrorDisplay();
    void dismissModeRefusal();
    void userDisconnected();

private:
    void onMain(std::function<void()> work) const { with_.hops.toMain(std::move(work)); }
    // Main actor: applies `change` to the sender's state and publishes it.
    void updateState(const std::function<void(ReceiverSenderState&)>& change);
    void applyLockNotice(const SenderLockNotice& notice);
    void setLockScreenInputTag(bool locked, std::optional<int> view);
    void resetTrackpadLayout();
    void publishTrackpadLayout();
    void publishPeerSignal(PeerUpdateSignal signal);
    void addStateHandlers(ReceiverControlDispatcher::Handlers& handlers);
    // Receiver queue: {"type":"displayState"}, after the pipeline heard it.
    void displayPaused(bool paused);

    const Collaborators with_;
    ReceiverSenderReportsHost& host_;
    // Receiver queue: the sender's last video switch and codec (a change resets what is shown; the codec
    // is kept across connections) and the last caret's sequence on this connection.
    bool receivedVideoEnabled_ = true;
    StreamCodec receivedStreamCodec_ = StreamCodec::h264;
    int64_t lastTextCaretSeq_ = 0;
    // Main actor.
    ReceiverSenderState state_;
    ReceiverTrackpadLayout trackpadLayout_;
};

}  // namespace velkora
