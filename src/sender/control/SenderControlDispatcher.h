#pragma once
// The one place every control message of the device ends: the payload is parsed (refused, with a log
// line within its budget, when it nests deeper than wire::kMaxControlMessageDepth), passes three gates
// (served before admission, served while the privacy shield asks for the password, refused on the lock
// screen) and is routed by its "type" through one table that names the part of the session handling it.
// Unknown types are logged once each, up to 16; every other line a message of the device causes has a
// budget of its own kind (`PeerLineBudget`), so a device sending the same message over and over cannot
// fill the log: the dispatcher's own lines by their kind, and every line the session logs while it
// handles a message by the message's type (`logging::PeerMessageScope`). Runs on the session's queue;
// handling is in arrival order.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/loglines/LogThrottle.h"
#include "wire/WireEnumerations.h"
#include "sender/control/SenderControlDispatch.h"

namespace velkora {

class InputIntake;

class SenderControlDispatcher {
public:
    SenderControlDispatcher(ControlDispatchFacts& facts, SenderControlActions& actions, InputIntake& input)
        : facts_(facts), actions_(actions), input_(input) {}

    void dispatch(const std::string& payload);

    // The longest JSON text of the device's statistics that reaches the log.
    static constexpr size_t kMaxLoggedStatsBytes = 4096;
    // The most bytes of a message type the device chose that a log line shows.
    static constexpr size_t kMaxLoggedTypeBytes = 64;

    // The part of the session a message type is handed to.
    enum class Handler : uint8_t {
        channel,       // the control channel answers itself (ping, statistics)
        session,       // the session's own life: the device sleeps or closes, locking this computer
        admission,     // hello and the invitation's answer
        reachability,  // the device's addresses and its wake requests
        input,         // the device's input, its grant, the lock-screen view, gestures and the text caret
        media,         // audio, frame rate, key frames
        displayModes,  // the mode switch, the Extend shape, the arrangement of displays
        workspace,     // Window mode's requests
        owner,         // decided by the session's owner on the main actor
        files,         // the device's access to this computer's files
        unserved,      // known, but its service does not run in this session: read and dropped
    };
    // The message is the dispatch's own: a handler that hands all of it on moves it, never copies it.
    struct Message {
        const std::string& type;
        nlohmann::json& json;
        const std::string& payload;
    };
    struct Route {
        std::string_view type;
        Handler handler;
        void (SenderControlDispatcher::*handle)(const Message&);  // none: dropped
    };
    // Every type the dispatcher knows, once; any other type is unknown.
    static std::span<const Route> routes();

private:
    static const Route kRoutes[];
    static const Route* routeOf(std::string_view type);

    bool passesGates(const std::string& type, const nlohmann::json& message);
    void route(const std::string& type, nlohmann::json& message, const std::string& payload);
    // pv >= `minimum` of the latest hello (1 when it has none).
    bool atLeast(int64_t minimum);
    // The hello says the device shows workspaces and window streaming is allowed.
    bool workspaceAllowed();
    void refuseWindowFrame(const nlohmann::json& message, WindowFrameResult result);
    void unknown(const std::string& type);
    // Logs the line `make` builds while the budget of `kind` allows.
    template <class Make>
    void logPaced(std::string_view kind, const Make& make);

    // One handler per row of the table.
    void hello(const Message& m);
    void inviteResponse(const Message& m);
    void remoteEndpoints(const Message& m);
    void promoteInteractiveWake(const Message& m);
    void ping(const Message& m);
    void stats(const Message& m);
    void input(const Message& m);
    void allowInputRequest(const Message& m);
    void lockScreenRequest(const Message& m);
    void trackpadLayoutWatch(const Message& m);
    void nativeAppGesture(const Message& m);
    void systemGesture(const Message& m);
    void keyboardState(const Message& m);
    void audioRequest(const Message& m);
    void maxFPSRequest(const Message& m);
    void keyframeRequest(const Message& m);
    void streamingPriorityRequest(const Message& m);
    void streamingProfileRequest(const Message& m);
    void mirrorDisplayRequest(const Message& m);
    void videoRequest(const Message& m);
    void clipboard(const Message& m);
    void filesRequest(const Message& m);
    void displayModeRequest(const Message& m);
    void extendShapeRequest(const Message& m);
    void arrangeRequest(const Message& m);
    void arrangeAnswer(const Message& m);
    void workspaceBeforeStart(const Message& m);
    void workspaceEngine(const Message& m);
    void catalogRequest(const Message& m);
    void windowAction(const Message& m);
    void windowFrame(const Message& m);
    void workspaceExtendedDisplayRequest(const Message& m);
    void lockHost(const Message& m);
    void peerSleeping(const Message& m);
    void peerClosing(const Message& m);

    ControlDispatchFacts& facts_;
    SenderControlActions& actions_;
    InputIntake& input_;
    UnknownControlTypeLogPolicy unknownTypes_{16};
    PeerLineBudget lines_;
    // The lines the session logs while it handles one type of message: enough for what one message of any
    // type logs.
    PeerLineBudget messageLines_{64, 10.0};
    bool loggedNativeGestureLimitation_ = false;
};

}  // namespace velkora
