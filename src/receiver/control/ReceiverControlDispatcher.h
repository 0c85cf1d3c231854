#pragma once
// Every control message the sender sends ends here: the payload becomes a JSON object and its "type" picks
// one row of the routing table, which names the parts of the session the message goes to and reads it
// for them. Chunked messages are put back together (only once the session is admitted) and go through
// the same table; a type without a row goes to the workspace's decoder. A payload that is not an object,
// has no string "type", or names a type neither handles is dropped without a log line or a reply; one nested deeper than
// wire::kMaxControlMessageDepth is refused with a log line before it is read. The sender's messages cannot
// fill the log: its refusals have a budget (`PeerLineBudget`), and so has every line logged while one of its
// messages is handled, by the message's type (`logging::PeerMessageScope`). Receiver queue only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/loglines/LogThrottle.h"
#include "wire/ControlChunkAssembler.h"
#include "discovery/WakeMetadata.h"
#include "displays/virtual/ExtendDisplayShape.h"
#include "wire/ReceiverUIPreferences.h"
#include "wire/StreamStateMessages.h"
#include "wire/WireEnumerations.h"
#include "receiver/control/SenderClockOffset.h"
#include "receiver/control/SenderStateMessages.h"
#include "receiver/control/SenderStatistics.h"
#include "workspace/client/events/WorkspaceEvent.h"

namespace velkora {

// Features a sender's welcome lists that the receiver's window and input use.
struct SenderWelcomeFeatures {
    bool offersWindows = false;      // "window"
    bool textCaret = false;          // "textCaret"
    bool exactKeyModifiers = false;  // "exactKeyModifiers"
    bool scrollAtCursor = false;     // "scrollAtCursor"
    bool operator==(const SenderWelcomeFeatures&) const = default;
};

// The parts of the receiver's session a control message can go to; a message may go to several.
enum class ReceiverControlPart : uint8_t {
    dispatcher = 1,     // kept here: chunks, the sender's statistics and clock
    admission = 2,      // the session connection and its admission
    media = 4,          // the media pipeline
    requests = 8,       // the requests to the sender
    senderReports = 16, // what the sender reports about itself
    workspace = 32,     // the workspace model
    pointer = 64,       // the pointer drawn over the picture
};

class ReceiverControlDispatcher {
public:
    // Where the messages go: one record of handlers for each part of the session that takes them.
    struct Handlers {
        // Whether the session is admitted: chunked messages are put together only then.
        std::function<bool()> sessionAdmitted;

        // The session connection and its admission.
        struct Admission {
            // The sender's "closing".
            std::function<void()> senderClosed;
            // The sender asked for an update of this receiver, or is too old for it.
            std::function<void()> senderIncompatible;
            // {"type":"sessionInvite"}, as it arrived.
            std::function<void(const nlohmann::json& message)> sessionInvite;
            // {"type":"sessionInviteCancel"} with a string "id".
            std::function<void(const std::string& id)> sessionInviteCancel;
            // The welcome of a sender too old to send invitations ("pv" of 20 or lower, or none).
            std::function<void()> legacySender;
        } admission;

        // The media pipeline.
        struct Media {
            // {"type":"displayState"} with "paused" (true) or "running" (false).
            std::function<void(bool paused)> displayPaused;
        } media;

        // The requests to the sender: what settles them, and what the welcome asks to be sent.
        struct Requests {
            std::function<void(const MaxFPSStateUpdate&)> maxFPSState;
            std::function<void(const MirrorDisplayStateUpdate&)> mirrorDisplayState;
            // The sender's Extend shape, and whether it reported a valid desktop size with it.
            std::function<void(const ExtendDisplayShapePreference&, bool desktopSizeReported)> extendShapeState;
            // {"type":"remoteEndpoints"}, the payload as it arrived.
            std::function<void(std::string_view payload)> remoteEndpoints;
            // Every welcome: whether the sender takes this receiver's tailnet addresses.
            std::function<void(bool takesRemoteEndpoints)> remoteEndpointsWanted;
            // The welcome of a sender that plays audio on request (protocol 12 and later): send the user's
            // audio wish.
            std::function<void()> sendAudioRequest;
            // How to wake the sender, when well formed.
            std::function<void(const WakeInfoReport&)> wakeInfo;
        } requests;

        // What the sender reports about itself.
        struct SenderReports {
            // {"type":"displayState"}, after the media pipeline heard it.
            std::function<void(bool paused)> displayPaused;
            // Every welcome: the sender's protocol version (1 when missing) and whether it keeps its capture
            // mode while video is off.
            std::function<void(int64_t version, bool preservesCaptureMode)> welcome;
            // Every welcome: which of the features the receiver uses the sender lists.
            std::function<void(const SenderWelcomeFeatures&)> welcomeFeatures;
            // The sender's display mode ("mirror", "extend", "window") and video.
            std::function<void(const std::string& mode)> displayModeState;
            // Every display-mode report, first: whether the sender is in Window mode.
            std::function<void(bool window)> windowMode;
            std::function<void(const VideoState&)> videoState;
            // The sender's state: it cannot mirror now, its streaming priority ("auto", "preferFPS",
            // "preferLatency"), an input reset, its input permission, its audio switch and its codec.
            std::function<void()> mirrorUnavailable;
            std::function<void()> extendUnavailable;
            std::function<void(const std::string& priority)> streamingPriority;
            std::function<void()> inputReset;
            std::function<void(SessionInputWireState)> allowInputState;
            std::function<void(bool enabled)> audioState;
            std::function<void(const StreamCodecState&)> streamCodecState;
            // The welcome of a sender older than audio (protocol 11 or lower).
            std::function<void()> senderWithoutAudio;
            // The sender's answer to a wake promotion, as the text the settings show.
            std::function<void(const std::string& result)> promoteInteractiveWakeResult;
            // The welcome of a sender that speaks no usable protocol ("pv" 0 or lower).
            std::function<void()> senderTooOld;
            // The sender refuses this receiver's version: the prompt's text and the link it opens.
            std::function<void(const std::string& message, const std::string& link)> updateRequired;
            // The sender's streaming profile, lock notice, refusal of lock-screen input, display sleep,
            // receiver user-interface preferences, smart-touch probe answer and text caret.
            std::function<void(const StreamingProfileReport&)> streamingProfileState;
            std::function<void(const SenderLockNotice&)> lockNotice;
            std::function<void(const LockScreenInputRefusal&)> lockScreenInputRefused;
            std::function<void(bool asleep)> displaySleep;
            std::function<void(const ReceiverUIPreferenceUpdate&)> receiverUIPreferences;
            std::function<void(const SmartTouchProbeResult&)> smartTouchProbeResult;
            std::function<void(const TextCaretReport&)> textCaret;
            // {"type":"trackpadLayoutState"}, as it arrived (the receiver gates and parses it).
            std::function<void(const nlohmann::json& message)> trackpadLayoutState;
            // Every welcome: whether the sender offers the trackpad layout, and the user name it announced.
            std::function<void(bool offered)> trackpadLayoutSupported;
            std::function<void(const std::optional<std::string>& user)> senderUserName;
        } senderReports;

        // What the workspace model hears of the sender: the welcome's features and privacy shield, every
        // display-mode report (before the display mode itself), every lock notice, and each workspace
        // message the decoder reads.
        std::function<void(WorkspaceEvent)> workspaceEvent;

        // {"type":"cursor"} and {"type":"cursorImg"}, as they arrived (sent whole or in chunks).
        std::function<void(const nlohmann::json& message)> pointer;

        // For the adaptive state: every sender "ping" (with the monotonic time it arrived) and each round
        // trip of a "pong" that lies in 0...2000 ms.
        struct Adaptive {
            std::function<void(const nlohmann::json& ping, double now)> senderPing;
            std::function<void(double rttMs)> roundTrip;
        } adaptive;
    };
    struct Clocks {
        std::function<double()> mediaSeconds;  // monotonic
        std::function<double()> wallMs;        // milliseconds since 1970
    };

    ReceiverControlDispatcher(Handlers handlers, Clocks clocks);

    void handle(std::string_view payload);

    // The parts `type` goes to, as a mask of ReceiverControlPart values; 0 for a type not handled.
    static unsigned partsOf(std::string_view type);
    // Every type handled, once.
    static std::vector<std::string_view> types();

    const SenderStatistics& senderStatistics() const { return statistics_; }
    const SenderClockOffset& clockOffset() const { return clock_; }
    // Monotonic seconds of the last "ping" that announced adaptive streaming ("adaptive" the number 1); a
    // ping without the announcement clears it.
    std::optional<double> adaptiveAnnouncedAt() const { return adaptiveAnnouncedAt_; }

private:
    // One row of the routing table: a type, the parts it goes to, and the reader that hands it on.
    struct Route {
        std::string_view type;
        unsigned parts;
        void (ReceiverControlDispatcher::*read)(const nlohmann::json& message, std::string_view payload);
    };
    static const Route kRoutes[];
    static const Route* routeOf(std::string_view type);

    // The workspace's messages (any type without a row of its own): the decoder's event, when it gives one.
    void readWorkspace(std::string_view type, const nlohmann::json& message);
    void readChunk(const nlohmann::json& message, std::string_view payload);
    void readPong(const nlohmann::json& message, std::string_view payload);
    void readPing(const nlohmann::json& message, std::string_view payload);
    void readTextCaret(const nlohmann::json& message, std::string_view payload);
    void readPointer(const nlohmann::json& message, std::string_view payload);
    void readDisplayState(const nlohmann::json& message, std::string_view payload);
    void readWelcome(const nlohmann::json& message, std::string_view payload);
    void readClosing(const nlohmann::json& message, std::string_view payload);
    void readSessionInvite(const nlohmann::json& message, std::string_view payload);
    void readSessionInviteCancel(const nlohmann::json& message, std::string_view payload);
    void readDisplayModeState(const nlohmann::json& message, std::string_view payload);
    void readVideoState(const nlohmann::json& message, std::string_view payload);
    void readMirrorUnavailable(const nlohmann::json& message, std::string_view payload);
    void readExtendUnavailable(const nlohmann::json& message, std::string_view payload);
    void readStreamingPriority(const nlohmann::json& message, std::string_view payload);
    void readInputReset(const nlohmann::json& message, std::string_view payload);
    void readAllowInputState(const nlohmann::json& message, std::string_view payload);
    void readAudioState(const nlohmann::json& message, std::string_view payload);
    void readStreamCodecState(const nlohmann::json& message, std::string_view payload);
    void readExtendShapeState(const nlohmann::json& message, std::string_view payload);
    void readMaxFPSState(const nlohmann::json& message, std::string_view payload);
    void readMirrorDisplayState(const nlohmann::json& message, std::string_view payload);
    void readStreamingProfileState(const nlohmann::json& message, std::string_view payload);
    void readRemoteEndpoints(const nlohmann::json& message, std::string_view payload);
    void readWakeInfo(const nlohmann::json& message, std::string_view payload);
    void readPromoteWakeResult(const nlohmann::json& message, std::string_view payload);
    void readReceiverUI(const nlohmann::json& message, std::string_view payload);
    void readSmartTouchProbeResult(const nlohmann::json& message, std::string_view payload);
    void readDisplaySleep(const nlohmann::json& message, std::string_view payload);
    void readLockState(const nlohmann::json& message, std::string_view payload);
    void readFiles(const nlohmann::json& message, std::string_view payload);
    void readClip(const nlohmann::json& message, std::string_view payload);
    void readLockScreenInputRefused(const nlohmann::json& message, std::string_view payload);
    void readTrackpadLayoutState(const nlohmann::json& message, std::string_view payload);
    void readUpdateRequired(const nlohmann::json& message, std::string_view payload);

    double now() const;

    Handlers handlers_;
    Clocks clocks_;
    PeerLineBudget lines_;
    // The lines logged while one type of message is handled: enough for what one message of any type logs.
    PeerLineBudget messageLines_{64, 10.0};
    ControlChunkAssembler chunks_;
    SenderClockOffset clock_;
    SenderStatistics statistics_;
    std::optional<double> adaptiveAnnouncedAt_;
};

}  // namespace velkora
