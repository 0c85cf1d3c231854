#pragma once
// What the Mac tells the receiver about the stream while a session runs: "mirrorDisplayState",
// "maxFPSState", "streamCodecState", "videoState" and "audioState"; and the receiver's record of its
// own pending "displayModeRequest".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/UserDefaults.h"
#include "foundation/WireEnum.h"
#include "wire/WireEnumerations.h"

namespace velkora {

enum class StreamCodec { h264, hevc };
template <>
struct WireEnumTraits<StreamCodec> {
    static constexpr std::array<std::string_view, 2> raw{"h264", "hevc"};
};

struct MirrorDisplayEntry {
    std::string uuid;
    std::string name;
    bool isMain = false;
    int64_t logicalWidth = 0;
    int64_t logicalHeight = 0;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    bool likelyVirtual = false;
    std::optional<uint32_t> displayID;

    // None without a non-empty "uuid" string or a "name" string.
    static std::optional<MirrorDisplayEntry> parse(const nlohmann::json& object);
    bool operator==(const MirrorDisplayEntry&) const = default;
};

struct MirrorDisplayStateUpdate {
    std::optional<std::string> selectedUUID;
    std::vector<MirrorDisplayEntry> displays;

    // Bad display elements are skipped; they never fail the message.
    static std::optional<MirrorDisplayStateUpdate> parse(const nlohmann::json& message);
    bool operator==(const MirrorDisplayStateUpdate&) const = default;
};

// The receiver user's frame-rate ceiling for one device; (off, 60) until the device reports another.
struct ReceiverMaxFPSPreference {
    bool enabled = false;
    int64_t maxFPS = 60;
    bool operator==(const ReceiverMaxFPSPreference&) const = default;

    // Stores {"enabled","maxFPS"} under "receiverMaxFPS." + the peer identifier.
    void save(UserDefaults& defaults, const std::string& peerID) const;
    // The stored preference of a peer; none when missing, mistyped or below 1 frame per second.
    static std::optional<ReceiverMaxFPSPreference> load(const UserDefaults& defaults, const std::string& peerID);
    // The same rule for a dictionary: "enabled" a boolean and "maxFPS" an integer of at least 1.
    static std::optional<ReceiverMaxFPSPreference> parse(const nlohmann::json& object);
    // {"enabled","maxFPS"}
    nlohmann::ordered_json toJSON() const;
    // The ceiling in force: the preference's rate when enabled.
    std::optional<int> ceiling() const { return enabled ? std::optional<int>(int(maxFPS)) : std::nullopt; }
};

struct MaxFPSStateUpdate {
    ReceiverMaxFPSPreference preference;
    std::vector<int64_t> availableTiers;
    int64_t encoderSafeFPS = 0;
    int64_t requestedFPS = 0;
    int64_t effectiveFPS = 0;
    std::string reason;  // "requested", "receiverCapability", "encoderThroughput" or "userCeiling"

    // The tiers a message without a usable "availableTiers" stands for.
    static const std::vector<int64_t>& defaultTiers();
    // The message body without "type"; the sender adds "type": "maxFPSState".
    nlohmann::ordered_json encode() const;
    static std::optional<MaxFPSStateUpdate> parse(const nlohmann::json& message);
    bool operator==(const MaxFPSStateUpdate&) const = default;
};

struct StreamCodecState {
    StreamCodec codec;
    std::string reason;
    bool operator==(const StreamCodecState&) const = default;
};
nlohmann::ordered_json makeStreamCodecStateMessage(StreamCodec codec, const std::string& reason);
std::optional<StreamCodecState> parseStreamCodecStateMessage(const nlohmann::json& message);

struct VideoState {
    struct Size {
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const Size&) const = default;
    };
    bool enabled = false;
    std::optional<Size> size;  // both sides present and above 0, else none
    bool operator==(const VideoState&) const = default;
};
std::optional<VideoState> parseVideoStateMessage(const nlohmann::json& message);

// The "enabled" of an "audioState" message.
std::optional<bool> parseAudioState(const nlohmann::json& message);

// The receiver's one "displayModeRequest" in flight.
struct DisplayModeRequestState {
    std::optional<ReceiverDisplayMode> confirmedMode;
    std::optional<ReceiverDisplayMode> pendingMode;
    int64_t pendingGeneration = 0;

    // True when a request for `mode` should go out now; it then becomes the pending one.
    bool begin(ReceiverDisplayMode mode, bool windowModeActive);
    // The Mac's display-mode state confirmed `mode`.
    void confirm(ReceiverDisplayMode mode);
    // The request's timer stamped `generation` fired; only the current request is cleared.
    void expire(int64_t generation);
    // A new connection.
    void reset();
    bool operator==(const DisplayModeRequestState&) const = default;
};

}  // namespace velkora
