#pragma once
// The receiver's Streaming page: what the sender reports as in force (profile, frame rate, priority, codec,
// frame-rate cap, the stream's size and rate), the requests that ask it for other values, and the Data and
// Audio sections. Every control shows what the sender last reported (the cap shows a pending request until
// the sender answers); nothing is applied here.
#include <cstdint>
#include <optional>
#include <string>

#include "receiver/control/ReceiverSenderState.h"
#include "settings/SettingsPage.h"
#include "wire/StreamStateMessages.h"

namespace velkora {

class ReceiverAdaptiveState;
class UserDefaults;

// What the page reads of the running receiver.
struct ReceiverStreamingFacts {
    bool connected = false;
    int senderProtocolVersion = 1;
    ReceiverSenderStateFields sender;
    std::optional<ReceiverMaxFPSPreference> confirmedMaxFPS;
    std::optional<ReceiverMaxFPSPreference> pendingMaxFPS;
    std::optional<MaxFPSStateUpdate> lastMaxFPSState;
    // Frames shown per second; none while unmeasured.
    std::optional<double> fps;
    // Audio plays: the sender sends it and the receiver takes it.
    bool audioPlaying = false;
    int avSyncOffsetMs = 0;
};

// Where the Audio section's choices go. Main actor; nothing is waited for.
class ReceiverAudioHost {
public:
    virtual ~ReceiverAudioHost() = default;
    virtual void resyncAudio() = 0;
    // Stores the audio wish ("audioPreferred") and hands it to a running receiver.
    virtual void setAudioPreferred(bool preferred) = 0;
    virtual void setAVSyncOffset(int64_t milliseconds) = 0;
};

// Where the page's choices go. Main actor; nothing is waited for.
class ReceiverStreamingHost : public ReceiverAudioHost {
public:
    // Wire values, as the requests take them.
    virtual void requestStreamingProfile(const std::string& profile, const std::string& customFrameRate) = 0;
    virtual void sendStreamingPriority(const std::string& priority) = 0;
    virtual void requestMaxFPS(bool enabled, int64_t maxFPS) = 0;
};

// "+25 ms", "0 ms", "-50 ms".
std::string formatAVSyncOffset(int64_t milliseconds);

// The cap choice shown for a rate: the largest choice not above it, else the smallest choice.
size_t nearestMaxFPSTier(const std::vector<int64_t>& tiers, int64_t maxFPS);

// The Data section: the stored "useLessData" choice; a pick stores it and hands the stored settings to the
// receiver's adaptive state at once.
SettingsSection receiverUseLessDataSection(UserDefaults& defaults, ReceiverAdaptiveState& adaptive);

// The Audio section: the audio wish (stored "audioPreferred"), the A/V sync offset and Resync.
SettingsSection receiverAudioSection(const ReceiverStreamingFacts& facts, const UserDefaults& defaults,
                                     ReceiverAudioHost& host);

// `withAudio`: the Audio section is on the page; off where the page around it shows that section itself.
SettingsPage receiverStreamingPage(const ReceiverStreamingFacts& facts, UserDefaults& defaults,
                                   ReceiverAdaptiveState& adaptive, ReceiverStreamingHost& host, bool withAudio = true);

}  // namespace velkora
