#pragma once
// What the file benchmarks share: a private temporary folder holding a user's home "users/alice" with the
// folder it shares, "Shared", and a file service on the benchmark's own queue that shares that folder
// and has granted the device the capabilities a benchmark needs.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/FileService.h"

namespace velkora::bench {

struct FilesBenchShare {
    std::filesystem::path top;
    std::filesystem::path shared;
    // `name` names the temporary folder ("velkora-NAME-XXXXXX").
    explicit FilesBenchShare(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("velkora-" + name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) std::abort();
        top = pattern;
        shared = top / "users/alice/Shared";
        std::filesystem::create_directories(shared);
    }
    ~FilesBenchShare() {
        std::error_code ignored;
        std::filesystem::remove_all(top, ignored);
    }
    FilesBenchShare(const FilesBenchShare&) = delete;
    FilesBenchShare& operator=(const FilesBenchShare&) = delete;

    // Writes `mebibytes` MiB of varied bytes to `file` below the shared folder; returns its size.
    int64_t writeVariedFile(const std::string& file, int mebibytes) const {
        std::vector<char> block(1 << 20);
        std::ofstream out(shared / file, std::ios::binary);
        for (int m = 0; m < mebibytes; ++m) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + size_t(m) * 7 + i / 509) & 0xff);
            out.write(block.data(), std::streamsize(block.size()));
        }
        return int64_t(mebibytes) << 20;
    }

    // A file service on `queue` sharing the shared folder as `rootID`, with `capabilities` granted for the
    // session; `configure` may change the setup first and `sendMessage` takes what the service sends.
    std::shared_ptr<FileService> grantingService(const std::shared_ptr<SerialQueue>& queue, const std::string& rootID,
                                                 FilesCapabilities capabilities,
                                                 std::function<void(const nlohmann::ordered_json&)> sendMessage,
                                                 const std::function<void(FileService::Setup&)>& configure = {}) const {
        FileService::Setup setup;
        setup.queue = queue;
        setup.walkQueue = queue;
        setup.runOnQueueAndWait = [q = queue.get()](const Task& task) {
            if (q->isCurrent()) task();
            else q->sync(task);
        };
        setup.rules.home = (top / "users/alice").string();
        setup.rules.usersFolder = (top / "users").string();
        setup.isEnabled = [] { return true; };
        setup.sharedRoots = [rootID, folder = shared.string()] { return std::vector<RemoteFileRoot>{{rootID, folder}}; };
        setup.places = [] { return HostPlaces{}; };
        if (configure) configure(setup);
        auto service = FileService::create(std::move(setup));
        service->sendMessage = std::move(sendMessage);
        service->handleRequest({{"type", "filesRequest"}, {"op", "state"}}, false);
        queue->sync([] {});
        service->applyConsentDecision(
            FilesGrant{FilesGrant::Duration::session, FilesScope::selectedFolders, std::move(capabilities), false});
        queue->sync([] {});
        return service;
    }
};

}  // namespace velkora::bench
