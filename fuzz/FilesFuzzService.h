#pragma once
// For the file service's fuzz targets: a throw-away tree with a user's home and a shared folder in it
// (removed when the process exits), and a service over that folder, on one inline queue, whose device
// holds a session grant of the given capabilities.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "InlineQueue.h"
#include "files/FileService.h"

namespace velkora::fuzzing {

struct FilesFuzzTree {
    std::filesystem::path top;
    FileRules rules;
    std::filesystem::path shared;
};

// Made once per process; `name` names its temporary folder.
inline const FilesFuzzTree& filesFuzzTree(const char* name) {
    static const FilesFuzzTree made = [name] {
        std::string pattern = std::string("/tmp/velkora-") + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        FilesFuzzTree t;
        t.top = std::filesystem::canonical(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(filesFuzzTree("").top, ignored);
        });
        t.rules.home = (t.top / "users/alice").string();
        t.rules.usersFolder = (t.top / "users").string();
        t.shared = t.top / "users/alice/Shared";
        std::filesystem::create_directories(t.shared);
        return t;
    }();
    return made;
}

struct FilesFuzzService {
    std::shared_ptr<InlineQueue> queue = std::make_shared<InlineQueue>();
    std::shared_ptr<FileService> service;
};

// The service; `sendMessage` must be set before `grant` is called.
inline FilesFuzzService filesFuzzService(const FilesFuzzTree& t, const char* rootID, FileTransfers::Hooks hooks = {}) {
    FilesFuzzService made;
    FileService::Setup setup;
    setup.queue = made.queue;
    setup.walkQueue = made.queue;
    setup.runOnQueueAndWait = [queue = made.queue](const Task& task) {
        queue->post(task);
        queue->drain();
    };
    setup.rules = t.rules;
    setup.isEnabled = [] { return true; };
    setup.sharedRoots = [&t, id = std::string(rootID)] { return std::vector<RemoteFileRoot>{{id, t.shared.string()}}; };
    setup.places = [] { return HostPlaces{}; };
    setup.transfers = std::move(hooks);
    made.service = FileService::create(std::move(setup));
    return made;
}

inline void grantFilesFuzzService(FilesFuzzService& made, FilesCapabilities capabilities) {
    made.service->handleRequest({{"type", "filesRequest"}, {"op", "state"}}, false);
    made.queue->drain();
    made.service->applyConsentDecision(
        FilesGrant{FilesGrant::Duration::session, FilesScope::selectedFolders, std::move(capabilities), false});
    made.queue->drain();
}

}  // namespace velkora::fuzzing
