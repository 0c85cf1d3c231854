#pragma once
// The receiver role's clipboard client: keeps this computer's clipboard in step with the connected
// sender's clipboard hub. It joins when the sender offers clipboard sync and sync is on here, follows the
// hub's "state", offers local copies (when a pasteboard is attached), serves the reads of their larger
// pieces and fetches the sender's copies, checking every window. Main actor only; owned by the receiver
// controller beside its workspace model; the receiver session's event routing feeds it the sender's
// features, its "clip" messages and the start and end of the connection.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "wire/ClipRecords.h"

namespace velkora {

class UserDefaults;

// The local clipboard as the client reaches it.
class ClipboardPlatform {
public:
    using Items = std::vector<std::vector<std::pair<ClipKind, std::vector<uint8_t>>>>;
    struct File {
        std::string name;
        std::filesystem::path path;
        int64_t size = 0;
    };
    virtual ~ClipboardPlatform() = default;
    virtual int64_t changeCount() const = 0;
    // Replaces the clipboard's contents; gives the change count that produced.
    virtual int64_t writeItems(const Items& items) = 0;
    // The contents now, in the kinds clipboard sync knows (only text and links with `textOnly`, nothing
    // above `limit` bytes); none: nothing to offer.
    virtual std::optional<std::pair<Items, std::vector<File>>> readItems(bool textOnly, int64_t limit) = 0;
};

class ClipboardModel {
public:
    enum class SenderState : uint8_t { unavailable, off, idle, asking, denied, ready, paused, revoked };

    // A transfer in either direction, as the settings would show it.
    struct TransferNote {
        bool fromSender = false;
        std::string summary;
        std::optional<std::string> failure;
        bool operator==(const TransferNote&) const = default;
    };

    // `origin`: this side's identity in events ("device" when none).
    ClipboardModel(UserDefaults& defaults, Scheduler& main, std::optional<std::string> origin);
    ~ClipboardModel();
    ClipboardModel(const ClipboardModel&) = delete;
    ClipboardModel& operator=(const ClipboardModel&) = delete;

    // Hands one message to the sender; true when it went to the connection.
    std::function<bool(const nlohmann::ordered_json&)> send = [](const nlohmann::ordered_json&) { return false; };
    // The local clipboard; none: nothing is offered or written here.
    void attach(ClipboardPlatform* platform) { platform_ = platform; }

    // Settings, stored at once; a change tells the sender (join or leave).
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void setDirection(ClipDirection direction);
    void setTypes(ClipTypes types);
    void setSyncFiles(bool syncFiles);
    void setMaxBytes(int64_t maxBytes);
    void setAutoSend(bool autoSend);
    // The settings this model shares with the sender role's Clipboard page ("clipboard.enabled", types,
    // files, size limit) are read again from the defaults; a change is told to the sender as the setters
    // tell it.
    void followStoredSettings();

    SenderState senderState() const { return senderState_; }
    const std::optional<TransferNote>& lastTransfer() const { return lastTransfer_; }
    bool alternativeWaiting() const { return alternative_.has_value(); }
    // The sender's owner allowed this computer for good ("duration" "always"), not for this connection.
    bool always() const { return always_; }
    // The sender's own clipboard read permission as it reports it ("macRead"; "allowed" unless told).
    const std::string& senderRead() const { return senderRead_; }
    // Bytes of the running fetch: done and in all; none while no fetch with bytes to read runs.
    struct Progress {
        int64_t done = 0;
        int64_t total = 0;
        bool operator==(const Progress&) const = default;
    };
    const std::optional<Progress>& progress() const { return progress_; }
    // The sender's copy whose files this computer could take; none when the current copy has none.
    const std::optional<ClipEvent>& senderFiles() const { return senderFiles_; }
    // Runs after what the getters above read changed.
    std::function<void()> changed;

    // Whether the connected sender offers clipboard sync (its welcome), or false when it went away.
    void resetForSender(bool available);
    void handleMessage(const nlohmann::json& message);
    // The session with the sender was admitted: an unanswered join goes again.
    void connectionReady();
    // The local clipboard changed (or may have): offer the copy when sync allows.
    void checkLocalChange();

    // A join the sender has not answered is sent again this often.
    static constexpr Duration kJoinRetry = std::chrono::seconds(2);
    static constexpr Duration kFetchIdleLimit = std::chrono::seconds(15);
    static constexpr Duration kFetchCheckDelay = std::chrono::seconds(16);
    // A sender back within this long (a rebuilt session, a redial) gets the copy made while it was away.
    static constexpr Duration kRebuildGap = std::chrono::seconds(60);

private:
    struct Job {
        struct Entry {
            int64_t blob = 0;
            int64_t size = 0;
            std::string hash;
        };
        ClipEvent event;
        std::vector<Entry> queue;
        std::optional<ClipBlobFetch> fetch;
        std::map<int64_t, std::vector<uint8_t>> reps;
        Instant lastActivity{};
        uint64_t number = 0;
        Timer check;
    };
    using Source = std::variant<std::vector<uint8_t>, ClipboardPlatform::File>;

    struct SharedSettings {
        bool enabled = false;
        ClipTypes types = ClipTypes::all;
        bool syncFiles = true;
        int64_t maxBytes = 10'000'000;
        bool operator==(const SharedSettings&) const = default;
    };
    SharedSettings storedSharedSettings() const;
    void settingsChanged();
    void sendJoinOrLeave();
    void handleState(const nlohmann::json& message);
    void offerLocal(const ClipboardPlatform::Items& items, const std::vector<ClipboardPlatform::File>& files);
    void handleRead(const nlohmann::json& message);
    void handleEvent(const ClipEvent& event);
    void pumpJob();
    void finishJob(const std::optional<std::string>& failure);
    void cancelJob();
    void persistCounters();
    void publish() const;
    bool canSendToSender() const;
    bool canReceiveFromSender() const;
    ClipTypes effectiveTypes() const;
    int64_t offerLimit() const;

    UserDefaults& defaults_;
    Scheduler& main_;
    ClipboardPlatform* platform_ = nullptr;
    bool enabled_ = false;
    ClipDirection direction_ = ClipDirection::both;
    ClipTypes types_ = ClipTypes::all;
    bool syncFiles_ = true;
    bool autoSend_ = true;
    int64_t maxBytes_ = 10'000'000;
    SenderState senderState_ = SenderState::unavailable;
    bool toDevice_ = false, toSender_ = false, senderAllowsFiles_ = false;
    int64_t senderMax_ = 10'000'000;
    ClipTypes senderTypes_ = ClipTypes::all;
    bool available_ = false, joined_ = false;
    bool answered_ = false;  // a "state" arrived on this connection
    Timer answerWait_;
    std::optional<int64_t> lastChange_, ownChange_;
    std::optional<Instant> senderGoneAt_;  // when the last session's sender went; none while one is here
    std::optional<ClipEvent> unsent_;      // the newest local copy that no connection took
    bool localChangePending_ = false;
    ClipboardSync sync_;
    std::map<ClipEventID, std::map<int64_t, Source>> served_;
    std::vector<ClipEventID> servedOrder_;
    std::optional<ClipEvent> alternative_;
    std::optional<Job> job_;
    uint64_t jobNumber_ = 0;
    int64_t nextReq_ = 1;
    std::optional<TransferNote> lastTransfer_;
    bool always_ = false;
    std::string senderRead_ = "allowed";
    std::optional<Progress> progress_;
    std::optional<ClipEvent> senderFiles_;
    std::shared_ptr<ClipboardModel*> self_;
};

template <>
struct WireEnumTraits<ClipboardModel::SenderState> {
    static constexpr std::array<std::string_view, 8> raw{"unavailable", "off", "idle", "asking", "denied", "ready", "paused", "revoked"};
};

}  // namespace velkora
