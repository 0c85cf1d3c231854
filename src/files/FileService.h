#pragma once
// The file service of one sender session: answers the device's "filesRequest" messages with "files"
// replies. Every request, reply and consent change is handled in turn on the service's queue; a search
// walks on a queue of its own and hands its matches back. Once stopped it sends nothing more.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/DesktopThumbnailers.h"
#include "files/FileListing.h"
#include "files/FileOperations.h"
#include "files/FilePathRules.h"
#include "files/FilesConsent.h"
#include "files/FileTransfers.h"
#include "files/RemoteFileRoots.h"
#include "foundation/Executor.h"
#include "sender/files/RemoteFileBrowser.h"

namespace velkora {

class UserDefaults;

class FileService final : public RemoteFileBrowser,
                          public std::enable_shared_from_this<FileService>,
                          private FilesConsent::Host,
                          private FileOperations::Host {
public:
    struct Setup {
        std::shared_ptr<Scheduler> queue;      // requests, replies and consent
        std::shared_ptr<Scheduler> walkQueue;  // search walks
        std::shared_ptr<Scheduler> workQueue;  // folder totals, copies, moves and archives; the walks' queue when empty
        // Previews, two at a time: a new one never waits behind one slow preview. The walks' queue for a
        // lane left empty.
        std::array<std::shared_ptr<Scheduler>, 2> previewQueues;
        std::shared_ptr<Scheduler> thumbQueue;    // thumbnails; the walks' queue when empty
        // Runs a job on `queue` and returns once it ran (the stop waits for it).
        std::function<void(const Task&)> runOnQueueAndWait;
        FileRules rules;
        std::function<bool()> isEnabled;  // the "remoteFilesEnabled" switch
        std::function<std::vector<RemoteFileRoot>()> sharedRoots;
        std::function<HostPlaces()> places;
        std::function<void(std::string_view)> log;
        FileTransfers::Hooks transfers;  // the clock, free space and trash of downloads and uploads
        FileOperations::Hooks operations;  // trash, marks, free space and applications of the changes
        // What draws previews and thumbnails of the types this program draws none of; none: no tool runs.
        std::shared_ptr<const DesktopThumbnailers> thumbnailers;
    };

    static std::shared_ptr<FileService> create(Setup setup);
    // The program's setup: queues "drox.files" and "drox.files.search" of its own, the switch and the
    // shared folders read from `defaults`, the places of the current user.
    static Setup standardSetup(UserDefaults& defaults);

    // RemoteFileBrowser
    void handleRequest(nlohmann::json request, bool mayOpen) override;
    void applyConsentDecision(std::optional<FilesGrant> grant) override;
    void answerAccessRequest(std::optional<FilesCapabilities> capabilities) override;
    void stop() override;
    void revokeAccess() override;

private:
    explicit FileService(Setup setup);

    void handle(const nlohmann::json& request, bool mayOpen);
    void route(const std::string& op, std::optional<int64_t> req, const nlohmann::json& request,
               const FilesGrant& grant, bool mayOpen);
    // The changes: rename, trash and put back, folders, copies and moves, archives and opening.
    bool routeOperation(const std::string& op, std::optional<int64_t> req, const nlohmann::json& request,
                        const FilesGrant& grant, bool mayOpen);
    void list(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void search(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void finishSearch(int64_t generation, const SearchMatches& matches, const std::string& rootID,
                      const std::string& base, const std::string& query, std::optional<int64_t> req,
                      bool showHidden);
    void download(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void read(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void uploadBegin(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void uploadData(const nlohmann::json& request);
    void uploadEnd(const nlohmann::json& request, std::optional<int64_t> req);
    void preview(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void thumbs(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void info(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    // Ends every download and upload and forgets what they were opened under.
    void cancelTransfers();
    std::optional<RemoteFileRoot> findRoot(const nlohmann::json& request, FilesScope scope);
    // Posts `job` onto the queue, to run while the service lives.
    void onQueue(std::function<void(FileService&)> job);

    // FilesConsent::Host
    void send(const nlohmann::ordered_json& message) override;
    void askOwner(std::optional<FilesCapabilities> capabilities) override;
    void log(std::string_view line) override;
    bool isEnabled() override { return setup_.isEnabled && setup_.isEnabled(); }
    std::optional<FilesDevicePolicy> storedPolicy() override;
    std::vector<RemoteFileRoot> roots(FilesScope scope) override;

    // FileOperations::Host
    void runOnWorkQueue(std::function<nlohmann::ordered_json()> job) override;

    Setup setup_;
    FilesConsent consent_{*this};
    FinderOrder order_;
    FileTransfers transfers_{setup_.transfers};
    FileOperations operations_{*this, setup_.rules, setup_.operations};
    // The capability each download was opened under, and the root and path each upload was begun for.
    std::map<int64_t, FilesCapability> downloadNeeds_;
    struct UploadTarget {
        RemoteFileRoot root;
        std::vector<std::string> path;
    };
    std::map<int64_t, UploadTarget> uploadTargets_;
    std::atomic<bool> stopped_{false};
    // Read by the walks on their own queue; written on `queue`.
    std::atomic<int64_t> searchGeneration_{0};
    // Of overlapping previews, and of overlapping thumbnail requests, only the latest is answered.
    std::atomic<int64_t> previewGeneration_{0};
    // Per preview lane: previews posted and not yet ended. Shared with the jobs, which may end after the
    // service.
    std::shared_ptr<std::array<std::atomic<int>, 2>> previewsQueued_ = std::make_shared<std::array<std::atomic<int>, 2>>();
    std::atomic<int64_t> thumbGeneration_{0};
};

}  // namespace velkora
