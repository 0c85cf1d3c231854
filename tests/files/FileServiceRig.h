#pragma once
// A file service over a throw-away tree, on manual queues, with what it sends and asks recorded.
#include <gtest/gtest.h>

#include <stdio.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FileTree.h"
#include "files/FileService.h"
#include "files/HomeTrash.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {

class FileServiceRig {
public:
    // `programFolders`: the program's own folders, relative to the tree's top. `layOut` shapes the tree's
    // rules (their launch places, say) before the service takes them.
    // `thumbnailerFolders`: the data folders whose thumbnailer entries the service reads; none: the rig's
    // own `thumbnailerData`, which holds none until a test writes one. Tools run in the real sandbox.
    explicit FileServiceRig(const std::vector<std::string>& programFolders = {},
                            const std::function<void(FileTree&)>& layOut = {},
                            const std::vector<std::string>& thumbnailerFolders = {}) {
        tree.keepProgramFolders(programFolders);
        if (layOut) layOut(tree);
        shared = tree.folder("users/alice/Shared");
        FileService::Setup setup;
        setup.queue = queue;
        setup.walkQueue = walks;
        setup.previewQueues = {previewLanes[0], previewLanes[1]};
        setup.runOnQueueAndWait = [this](const Task& task) {
            queue->post(task);
            queue->drain();
        };
        setup.rules = tree.rules();
        setup.isEnabled = [this] { return enabled; };
        sharedRoots = {{kShared, shared}};
        setup.sharedRoots = [this] { return sharedRoots; };
        setup.places = [] { return HostPlaces{}; };
        setup.log = [this](std::string_view line) { logs.emplace_back(line); };
        setup.transfers.now = [this] { return clock; };
        setup.transfers.freeSpace = [this](const std::string&) { return freeSpace; };
        setup.transfers.trash = [this](int folder, const std::string& name, const std::string& path) {
            trashed.push_back(path);
            return moveToTrash(folder, name, path, dataHome);
        };
        setup.transfers.rename = [this](int folder, const std::string& from, const std::string& to, unsigned flags) {
            if (flags != 0 && refusedRenameFlags.contains(flags)) return EINVAL;
            return ::renameat2(folder, from.c_str(), folder, to.c_str(), flags) == 0 ? 0 : errno;
        };
        setup.operations.moveToTrash = [this](int folder, const std::string& name, const std::string& path) {
            return moveToTrash(folder, name, path, dataHome);
        };
        setup.operations.putBack = restoreFromTrash;
        setup.operations.markFromDevice = [this](int, const std::string& path) { marked.push_back(path); };
        setup.operations.freeSpace = [this](const std::string&) { return freeSpace; };
        setup.operations.openOnHost = [this](const std::string& path, const std::optional<std::string>& app) {
            opened.emplace_back(path, app);
            return openSucceeds;
        };
        setup.operations.appsFor = [this](const std::string&) { return apps; };
        setup.thumbnailers = std::make_shared<const DesktopThumbnailers>(
            thumbnailing(thumbnailerFolders.empty() ? std::vector<std::string>{thumbnailerData} : thumbnailerFolders));
        service = FileService::create(std::move(setup));
        service->sendMessage = [this](const nlohmann::ordered_json& message) { sent.push_back(message); };
        service->askConsent = [this](std::optional<std::set<std::string>> capabilities) { asked.push_back(capabilities); };
        service->livePolicy = [this]() -> std::shared_ptr<const FilesDevicePolicy> {
            return policy ? std::make_shared<const FilesDevicePolicy>(*policy) : nullptr;
        };
    }

    static constexpr const char* kShared = "5A1E0C3D-0000-4000-8000-000000000001";
    static constexpr std::chrono::milliseconds kThumbnailerLimit{1500};
    static constexpr size_t kMostThumbnailerBytes = size_t(4) << 20;

    // The thumbnailers of `dataFolders`, whose tools run in the real sandbox. The rig's thumbnailer folder
    // and its "tools" stand for the system's own, which the user cannot change; its user's home is theirs.
    DesktopThumbnailers::Setup thumbnailing(std::vector<std::string> dataFolders) const {
        DesktopThumbnailers::Setup made{std::move(dataFolders), thumbnailerWork, kThumbnailerLimit, kMostThumbnailerBytes};
        made.sandbox = "/usr/bin/bwrap";
        made.limiter = "/usr/bin/prlimit";
        made.userFolders = {tree.home()};
        made.isSystems = [desktop = thumbnailerData, tools = tree.path("tools")](const std::string& path) {
            for (const auto& folder : {desktop, tools})
                if (path == folder || path.rfind(folder + "/", 0) == 0) return true;
            return isChangeableOnlyBySystem(path);
        };
        return made;
    }

    // Runs every queued job of the service and its walks.
    void settle() {
        while (queue->drain() + walks->drain() + previewLanes[0]->drain() + previewLanes[1]->drain() > 0) {
        }
    }
    // Sends one request and returns what the service sent in answer.
    std::vector<nlohmann::ordered_json> request(const nlohmann::json& message) {
        const size_t before = sent.size();
        service->handleRequest(message, mayOpen);
        settle();
        return {sent.begin() + long(before), sent.end()};
    }
    // The one message sent in answer to `message`.
    nlohmann::ordered_json answer(const nlohmann::json& message) {
        auto replies = request(message);
        EXPECT_EQ(replies.size(), 1u) << message.dump();
        return replies.empty() ? nlohmann::ordered_json() : replies.back();
    }
    void decide(std::optional<FilesGrant> grant) {
        service->applyConsentDecision(std::move(grant));
        settle();
    }
    // A session grant in force: asked with "state" and answered.
    void grant(FilesGrant given) {
        request({{"type", "filesRequest"}, {"op", "state"}});
        decide(given);
    }
    static FilesGrant sessionGrant(FilesCapabilities capabilities = {FilesCapability::browse, FilesCapability::download},
                                   bool showHidden = false, FilesScope scope = FilesScope::selectedFolders) {
        return FilesGrant{FilesGrant::Duration::session, scope, std::move(capabilities), showHidden};
    }
    nlohmann::json list(std::vector<std::string> path, const char* root = kShared) {
        return {{"type", "filesRequest"}, {"op", "list"}, {"req", 1}, {"root", root}, {"path", path}};
    }

    FileTree tree;
    std::string shared;
    bool enabled = true;
    double clock = 1000;                 // seconds, for the transfers' idle rule
    std::optional<int64_t> freeSpace;    // what the volume reports; none: it cannot tell
    std::vector<std::string> trashed;    // items a replacing upload moved out of the way
    // Flags of renameat2 the volume refuses with EINVAL, as vfat, exFAT and FUSE mounts do.
    std::set<unsigned> refusedRenameFlags;
    std::vector<RemoteFileRoot> sharedRoots;
    std::string dataHome = tree.folder("data");  // where the trash lies
    std::string thumbnailerData = tree.folder("desktop");
    std::string thumbnailerWork = tree.path("runtime/thumbnails");  // where each run makes its private folder
    std::vector<std::string> marked;             // items marked as having come from the device
    bool mayOpen = false;                        // the session may drive this computer's input
    bool openSucceeds = true;
    std::vector<std::pair<std::string, std::optional<std::string>>> opened;
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    std::optional<FilesDevicePolicy> policy;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    // The two lanes previews are drawn on, two at a time.
    std::array<std::shared_ptr<ManualScheduler>, 2> previewLanes{std::make_shared<ManualScheduler>(), std::make_shared<ManualScheduler>()};
    std::shared_ptr<ManualScheduler> walks = std::make_shared<ManualScheduler>();
    std::shared_ptr<FileService> service;
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::optional<std::set<std::string>>> asked;
    std::vector<std::string> logs;
};

inline std::vector<std::string> entryNames(const nlohmann::ordered_json& reply) {
    std::vector<std::string> names;
    for (const auto& entry : reply.value("entries", nlohmann::ordered_json::array()))
        names.push_back(entry["name"].get<std::string>());
    return names;
}

}  // namespace velkora::testing
