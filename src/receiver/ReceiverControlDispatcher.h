#pragma once
// Every control message the sender sends ends here: the payload becomes a JSON object, its "type" picks
// one handler, chunked messages are put back together (only once the session is admitted) and go through
// the same table. A payload that is not an object, has no string "type", or names a type this receiver
// does not handle is dropped without a log line or a reply. Receiver queue only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "wire/ControlChunkAssembler.h"
#include "discovery/WakeMetadata.h"
#include "displays/ExtendDisplayShape.h"
#include "wire/ReceiverUIPreferences.h"
#include "wire/StreamStateMessages.h"
#include "wire/WireEnumerations.h"
#include "receiver/SenderClockOffset.h"
#include "receiver/SenderStateMessages.h"
#include "receiver/SenderStatistics.h"
#include "workspace/client/WorkspaceEvent.h"

namespace velkora {

// Features a sender's welcome lists that the receiver's window and input use.
struct SenderWelcomeFeatures {
    bool offersWindows = false;      // "window"
    bool textCaret = false;          // "textCaret"
    bool exactKeyModifiers = false;  // "exactKeyModifiers"
    bool scrollAtCursor = false;     // "scrollAtCursor"
    bool operator==(const SenderWelcomeFeatures&) const = default;
};

class ReceiverControlDispatcher {
public:
    struct Handlers {
        std::function<bool()> sessionAdmitted;
        // {"type":"displayState"} with "paused" (true) or "running" (false).
        std::function<void(bool paused)> displayPaused;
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
        // Every welcome: the sender's protocol version (1 when missing) and whether it keeps its capture
        // mode while video is off.
        std::function<void(int64_t version, bool preservesCaptureMode)> welcome;
        // Every welcome: which of the features the receiver uses the sender lists.
        std::function<void(const SenderWelcomeFeatures&)> welcomeFeatures;
        // The sender's state: its display mode ("mirror", "extend", "window"), video, frame-rate ceiling
        // and the displays it can mirror.
        std::function<void(const std::string& mode)> displayModeState;
        // Every display-mode report, first: whether the sender is in Window mode.
        std::function<void(bool window)> windowMode;
        std::function<void(const VideoState&)> videoState;
        std::function<void(const MaxFPSStateUpdate&)> maxFPSState;
        std::function<void(const MirrorDisplayStateUpdate&)> mirrorDisplayState;
        // The sender's state: it cannot mirror now, its streaming priority ("auto", "preferFPS",
        // "preferLatency"), an input reset, its input permission, its audio switch and its codec.
        std::function<void()> mirrorUnavailable;
        std::function<void(const std::string& priority)> streamingPriority;
        std::function<void()> inputReset;
        std::function<void(SessionInputWireState)> allowInputState;
        std::function<void(bool enabled)> audioState;
        std::function<void(const StreamCodecState&)> streamCodecState;
        // The sender's Extend shape, and whether it reported a valid desktop size with it.
        std::function<void(const ExtendDisplayShapePreference&, bool desktopSizeReported)> extendShapeState;
        // {"type":"remoteEndpoints"}, the payload as it arrived.
        std::function<void(std::string_view payload)> remoteEndpoints;
        // Every welcome: whether the sender takes this receiver's tailnet addresses.
        std::function<void(bool takesRemoteEndpoints)> remoteEndpointsWanted;
        // The welcome of a sender that plays audio on request (protocol 12 and later): send the user's
        // audio wish.
        std::function<void()> sendAudioRequest;
        // The welcome of a sender older than audio (protocol 11 or lower).
        std::function<void()> senderWithoutAudio;
        // How to wake the sender, when well formed.
        std::function<void(const WakeInfoReport&)> wakeInfo;
        // The sender's answer to a wake promotion, as the text the settings show.
        std::function<void(const std::string& result)> promoteInteractiveWakeResult;
        // The welcome of a sender that speaks no usable protocol ("pv" 0 or lower).
        std::function<void()> senderTooOld;
        // The sender's streaming profile, lock notice, refusal of lock-screen input, display sleep, receiver
        // user-interface preferences, smart-touch probe answer and text caret.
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
        // The sender refuses this receiver's version: the prompt's text and the link it opens.
        std::function<void(const std::string& message, const std::string& link)> updateRequired;
        // What the workspace model hears of the sender: the welcome's features and privacy shield, every
        // display-mode report (before the display mode itself) and every lock notice.
        std::function<void(WorkspaceEvent)> workspaceEvent;
    };
    struct Clocks {
        std::function<double()> mediaSeconds;  // monotonic
        std::function<double()> wallMs;        // milliseconds since 1970
    };

    ReceiverControlDispatcher(Handlers handlers, Clocks clocks);

    void handle(std::string_view payload);

    const SenderStatistics& senderStatistics() const { return statistics_; }
    const SenderClockOffset& clockOffset() const { return clock_; }
    // Monotonic seconds of the last "ping" that announced adaptive streaming ("adaptive" the number 1); a
    // ping without the announcement clears it.
    std::optional<double> adaptiveAnnouncedAt() const { return adaptiveAnnouncedAt_; }

private:
    void dispatch(const std::string& type, const nlohmann::json& message, std::string_view payload);
    void handleChunk(const nlohmann::json& message);
    void handlePong(const nlohmann::json& message);
    void handleWelcome(const nlohmann::json& message);
    void handlePromoteWakeResult(const nlohmann::json& message);

    Handlers handlers_;
    Clocks clocks_;
    ControlChunkAssembler chunks_;
    SenderClockOffset clock_;
    SenderStatistics statistics_;
    std::optional<double> adaptiveAnnouncedAt_;
};

}  // namespace velkora
