#pragma once
// This computer's clipboard hub: one for the whole run, on the main actor. It keeps one peer per device
// session that speaks "clip" messages, decides with the owner (the consent presenter) or the device's
// stored policy whether the device may share the clipboard and which way, tells the device with the
// "state" message, and holds the clipboard settings, the persisted sync counters and the staging folder
// for received files. Sessions reach it through the sender controller: every "clip" message with a
// ClipboardPeerRef, an input-authority reset as `peerLeft`, every change of the session list as `prune`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "clipboard/ClipTransfers.h"
#include "clipboard/ClipboardConsentPresenter.h"
#include "clipboard/ClipboardDevicePolicy.h"
#include "clipboard/ClipboardPasteboard.h"
#include "wire/ClipRecords.h"

namespace velkora {

class UserDefaults;

// Who sent a "clip" message, and how to answer that session.
struct ClipboardPeerRef {
    using Send = std::function<void(const nlohmann::ordered_json&)>;
    std::string sessionID;
    std::optional<std::string> peerID;  // the device's install identity, when the session knows it
    std::string name;
    uint64_t generation = 0;
    Send send;
};

class ClipboardHub {
public:
    struct Services {
        UserDefaults* defaults = nullptr;
        ClipboardPasteboard* pasteboard = nullptr;
        // This side's origin in every event; none: "mac".
        std::optional<std::string> origin;
        // Where received files wait; none: "Velkora-Clipboard" in the private runtime folder.
        std::optional<std::filesystem::path> stagingRoot;
        // Asks the owner; none: no device is ever allowed by asking.
        ClipboardConsentPresenter* consent = nullptr;
        // Where log lines go; none: the program's log.
        std::function<void(std::string_view)> log;
        // The main actor, for the clipboard poll and the answers to reads; none: the clipboard is never
        // offered and reads are not answered.
        Scheduler* main = nullptr;
        // Where files are checked and read; none: a queue of the hub's own.
        Executor* io = nullptr;
        // Milliseconds since 1970; none: the system clock.
        std::function<int64_t()> wallClock;
    };

    enum class Grant : uint8_t { none, asking, denied, session, always };

    explicit ClipboardHub(Services services);
    // Empties the staging folder: nothing received outlives the run.
    ~ClipboardHub();
    ClipboardHub(const ClipboardHub&) = delete;
    ClipboardHub& operator=(const ClipboardHub&) = delete;

    // Settings; each setter stores its key at once and tells every device what changed for it.
    bool enabled() const { return enabled_; }
    ClipTypes types() const { return types_; }
    bool syncFiles() const { return syncFiles_; }
    int64_t maxBytes() const { return maxBytes_; }
    bool paused() const { return paused_; }
    // Turning on is refused while a device controls this computer; off always works.
    void setEnabled(bool enabled);
    void setTypes(ClipTypes types);
    void setSyncFiles(bool syncFiles);
    // Only 1,000,000, 10,000,000, 50,000,000 and 200,000,000 are taken.
    void setMaxBytes(int64_t maxBytes);
    void setPaused(bool paused);

    // Session identifier to device name of the sessions that joined.
    const std::map<std::string, std::string>& connectedNames() const { return connectedNames_; }
    const std::string& readAccess() const { return readAccess_; }

    // Runs after every change the settings pages show.
    using ObserverID = uint64_t;
    ObserverID observe(std::function<void()> observer);
    void unobserve(ObserverID id);

    // Installed by the sender controller: whether a device controls this computer's input now. Until
    // installed it answers false.
    void setAnySessionHasEffectiveInput(std::function<bool()> check);

    // Every "clip" message of a live device session.
    void handleMessage(const ClipboardPeerRef& ref, const nlohmann::json& message);
    // The session's input authority was reset: the peer is no longer joined, its consent request goes.
    void peerLeft(const std::string& sessionID);
    void removePeer(const std::string& sessionID);
    // Removes the peers of sessions that no longer exist.
    void prune(const std::set<std::string>& sessionIDs);

    // Per-device policy, for the device pages and the owner's answers.
    ClipboardDevicePolicy loadDevicePolicy(const std::string& peerID) const;
    // Refused silently when it widens access while a device controls this computer.
    void setDevicePolicy(const ClipboardDevicePolicy& policy, const std::string& peerID);
    // Never refused: the device is told "revoked" and asked again on its next join.
    void revokeDevice(const std::string& peerID);
    void removeDevicePolicy(const std::string& peerID);

    // The settings page's "clear": drops whatever waits in the staging folder.
    void clearTransfers();

    // Transfers from devices under way.
    const std::vector<ClipTransferProgress>& transfers() const { return transfers_; }
    // A device's copy arrived at the same moment as the one on the clipboard: its name, and taking it instead.
    const std::optional<std::string>& alternativeFrom() const { return alternativeFrom_; }
    void useAlternative();
    // Files a device copied that are larger than the limit wait for the user: who, what and how large.
    struct WaitingFiles {
        std::string device;
        std::string summary;
        int64_t bytes = 0;
    };
    const std::optional<WaitingFiles>& waitingFiles() const { return waitingFiles_; }
    void fetchWaitingFiles();

    // A fetch fails when its device has sent nothing for this long.
    static constexpr Duration kFetchIdleLimit = std::chrono::seconds(15);
    static constexpr Duration kFetchCheckDelay = std::chrono::seconds(16);

    // The last local copy was not offered: the app that made it marked it private.
    bool skippedPrivate() const { return skippedPrivate_; }
    const std::optional<ClipTransferRecord>& lastTransfer() const { return lastTransfer_; }

    // The clipboard is looked at this often while some device may receive its copies.
    static constexpr Duration kPollInterval = std::chrono::milliseconds(500);

private:
    struct Peer {
        std::string sessionID;
        std::optional<std::string> peerID;
        std::string name;
        uint64_t generation = 0;
        std::function<void(const nlohmann::ordered_json&)> send;
        bool joined = false;
        ClipJoinWishes wants;
        Grant grant = Grant::none;
        bool sessionAllowed = false;
        ClipSeenMap seen;
        // The clipboard's change count when the owner was last asked about the device.
        std::optional<int64_t> askedAtChange;
    };

    Peer& upsertPeer(const ClipboardPeerRef& ref);
    void join(Peer& peer, const nlohmann::json& message);
    void leave(Peer& peer);
    void authorize(Peer& peer);
    void decideConsent(const std::string& sessionID, ClipboardConsentDecision decision);
    void sendState(Peer& peer, bool revoked = false);
    std::optional<ClipboardDevicePolicy> storedPolicy(const Peer& peer) const;
    bool isActive(const Peer& peer) const;
    bool mayServe(const Peer& peer) const;
    bool mayTake(const Peer& peer) const;
    ClipTypes effectiveTypes(const Peer& peer) const;
    void settingsChanged(bool stopTransfers);
    // Starts or stops the clipboard poll; a poll that starts takes the changes since `since` (none: from
    // now on) as new.
    void updatePolling(std::optional<int64_t> since = std::nullopt);
    void pollPasteboard();
    void offerCurrent(Peer& peer);
    void sendEvent(const ClipEvent& event, Peer& peer);
    void handleRead(Peer& peer, const nlohmann::json& message);

    // Where the bytes of one blob are read from.
    struct FileSource {
        std::filesystem::path path;
        int64_t size = 0;
        std::optional<int64_t> modified;  // nanoseconds since 1970
    };
    using Source = std::variant<std::vector<uint8_t>, FileSource>;
    struct Served {
        ClipEvent event;
        std::map<int64_t, std::shared_ptr<const Source>> sources;
        std::optional<std::string> originSession;
    };
    struct Capture {
        std::vector<ClipItem> items;
        std::vector<ClipFile> files;
        std::map<int64_t, std::shared_ptr<const Source>> sources;
    };
    std::optional<Capture> capture(const ClipboardContents& contents) const;
    void storeServed(Served served);
    static std::vector<nlohmann::ordered_json> serveRead(const Source& source, int64_t req, int64_t off, int64_t n);

    // One device copy being fetched.
    struct Job {
        struct Entry {
            int64_t blob = 0;
            int64_t size = 0;
            std::optional<std::string> hash;
            std::optional<size_t> file;  // the file entry's index; none: a representation
        };
        int64_t id = 0;
        ClipEvent event;
        std::string summary;  // of the copy as the device made it
        std::string sessionID;
        std::filesystem::path staging;
        std::vector<Entry> queue;
        std::optional<ClipBlobFetch> fetch;
        std::optional<Entry> current;
        int fd = -1;  // the staged file being written
        std::map<int64_t, std::vector<uint8_t>> reps;
        int64_t total = 0;
        int64_t done = 0;
        Instant lastActivity{};
        bool makeCurrentCopy = false;
        Timer check;
    };
    void handleEvent(Peer& peer, ClipEvent event);
    void acceptEvent(const ClipEvent& event, Peer& peer, bool makeCurrentCopy, bool ignoreLimit);
    void handleData(Peer& peer, const nlohmann::json& message);
    void pumpJob(int64_t id);
    void finishJob(int64_t id, const std::optional<std::string>& failure);
    void armJobCheck(Job& job, Instant at);
    void checkJob(int64_t id);
    void writeJobToPasteboard(const Job& job);
    void passOn(Job& job);
    void cancelJobs(const std::function<bool(const Job&)>& which);
    void persistCounters();
    // Empties the staging folder but for `spare` and the folders of running fetches.
    void cleanStaging(const std::optional<std::filesystem::path>& spare = std::nullopt);
    void announce();
    void writeLog(std::string_view line) const;
    int64_t wallClockMillis() const;

    Services services_;
    UserDefaults& defaults_;
    std::filesystem::path stagingRoot_;
    bool enabled_ = false;
    ClipTypes types_ = ClipTypes::all;
    bool syncFiles_ = true;
    int64_t maxBytes_ = 10'000'000;
    bool paused_ = false;
    std::string readAccess_ = "default";
    std::map<std::string, std::string> connectedNames_;
    std::function<bool()> anySessionHasEffectiveInput_;
    std::map<std::string, Peer> peers_;
    ClipboardSync sync_;
    int64_t lastChange_ = 0;
    std::map<ObserverID, std::function<void()>> observers_;
    std::map<ClipEventID, Served> served_;
    std::vector<ClipEventID> servedOrder_;
    std::optional<int64_t> ownChange_;
    bool skippedPrivate_ = false;
    std::optional<ClipTransferRecord> lastTransfer_;
    std::map<int64_t, Job> jobs_;
    int64_t nextReq_ = 1;
    std::vector<ClipTransferProgress> transfers_;
    std::optional<std::pair<ClipEvent, std::string>> alternative_;
    std::optional<std::string> alternativeFrom_;
    std::optional<std::pair<ClipEvent, std::string>> waitingFilesEvent_;
    std::optional<WaitingFiles> waitingFiles_;
    Timer poll_;
    std::shared_ptr<std::function<void()>> pollTick_;
    std::unique_ptr<SerialQueue> ownIO_;
    Executor* io_ = nullptr;
    ObserverID nextObserver_ = 1;
    // Consent answers reach the hub only while it lives.
    std::shared_ptr<ClipboardHub*> self_;
};

}  // namespace velkora
