#pragma once
// The receiver's transfers of whole files with the sender's file service: downloads into a private staging
// folder ("RemoteFinder" in the runtime folder, one folder per transfer) and uploads of local files. At
// most two run at once. A download reads ranges of at most 512 KiB, two at a time, and checks each
// against the digest the sender gives for it; it is written as "NAME.part" and takes its name only once
// its last range is verified, so nothing partial ever carries the final name. An upload sends 22,000-byte
// chunks while no more than 351,999 bytes are unacknowledged and ends with the SHA-256 of the whole file.
// A running transfer with no progress for 20 s fails. Main actor only; its ticker holds it weakly.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/loglines/LogThrottle.h"
#include "workspace/client/messages/RemoteFilesReply.h"

namespace velkora {

struct RemoteTransferItem {
    enum class Kind : uint8_t { view, save, upload };
    enum class State : uint8_t { conflict, failed, waiting, running, done, skipped, cancelled };
    std::string id;  // a UUID
    Kind kind = Kind::save;
    std::string name;
    int64_t size = 0;
    int64_t transferred = 0;
    State state = State::waiting;
    std::string reason;   // why it failed, or the suggested name of a conflict
    double bytesPerSecond = 0;
    std::string localPath;  // a download's staging file (its final name once done); an upload's source
    std::optional<std::string> resultName;
    std::string batch;
    std::string root;
    std::vector<std::string> path;
    bool operator==(const RemoteTransferItem&) const = default;

    bool atRest() const {
        return state == State::done || state == State::skipped || state == State::cancelled || state == State::failed;
    }
};

class RemoteTransferQueue {
public:
    static constexpr int kRunning = 2;
    static constexpr int64_t kRangeBytes = 524'288;
    static constexpr int kRangesOut = 2;
    static constexpr size_t kChunkBytes = 22'000;
    static constexpr int64_t kMaxUnacknowledged = 351'999;
    static constexpr double kIdleSeconds = 20;

    // `staging` is the folder downloads are kept in (created when needed).
    RemoteTransferQueue(Scheduler& main, std::string staging);
    ~RemoteTransferQueue();
    RemoteTransferQueue(const RemoteTransferQueue&) = delete;
    RemoteTransferQueue& operator=(const RemoteTransferQueue&) = delete;

    // Hooks the owner installs.
    std::function<bool(const std::string& op, nlohmann::ordered_json payload, int64_t req)> send;
    std::function<int64_t()> nextRequestID = [] { return int64_t(0); };
    std::function<double()> now;  // seconds; the scheduler's clock when empty
    std::function<void(const RemoteTransferItem&)> onSettled;
    std::function<void(const std::string& root, const std::vector<std::string>& path)> onRemoteChange;
    std::function<void(std::string_view line)> log;

    const std::vector<RemoteTransferItem>& items() const { return items_; }

    // A front end's additions; each returns the new item's id and starts it when a slot is free.
    std::string addDownload(const std::string& root, const std::vector<std::string>& path, bool forViewing,
                            const std::string& batch = {});
    // "ask", "replace", "rename" or "skip" for a taken name.
    std::string addUpload(const std::string& localPath, const std::string& root, const std::vector<std::string>& folder,
                          const std::string& conflict = "ask", const std::string& batch = {});

    // One decoded reply; true when it belonged to a transfer.
    bool handle(const RemoteFilesReply& reply);
    // Fails every transfer that is not at rest.
    void failAll(const std::string& reason);
    // Ends every download made for viewing and removes it with its staging folder.
    void discardViewDownloads();
    // Removes the whole staging folder (at start: nothing survives an earlier run).
    void removeStagingFolder();

private:
    struct Job;
    RemoteTransferItem* itemOf(const std::string& id);
    Job* jobByReq(int64_t req);
    Job* jobByHandle(int64_t x);
    void pump();
    void start(RemoteTransferItem& item, Job& job);
    void onDownload(Job& job, const RemoteFilesReply& reply);
    void requestReads(Job& job);
    void onData(Job& job, const RemoteFilesReply& reply);
    void onRead(Job& job, const RemoteFilesReply& reply);
    void finishDownload(Job& job);
    void onUploadBegin(Job& job, const RemoteFilesReply& reply);
    void pumpUpload(Job& job);
    void onUploadAck(Job& job, const RemoteFilesReply& reply);
    void onUploadEnd(Job& job, const RemoteFilesReply& reply);
    void settle(const std::string& id, RemoteTransferItem::State state, const std::string& reason = {});
    void fail(const std::string& id, const std::string& reason);
    void progress(Job& job, int64_t bytes);
    void ensureTicker();
    void tick();
    double clock() const;
    std::string stagingFolderOf(const RemoteTransferItem& item) const;

    Scheduler& main_;
    std::string staging_;
    std::vector<RemoteTransferItem> items_;
    std::map<std::string, std::unique_ptr<Job>> jobs_;
    Timer ticker_;
    PeerLineBudget unmatched_;  // replies that match no transfer
    std::shared_ptr<RemoteTransferQueue*> self_;
};

}  // namespace velkora
