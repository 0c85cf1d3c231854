// Any "filesRequest" a device may send, against a tree whose shared folder holds links out of it, into
// hidden places and into the home's keys. The first byte picks the grant (every folder or the shared one,
// hidden items or not), the rest is the request. The service must answer without crashing, and nothing
// outside the root the request names may show: every item outside it carries "OUTSIDE" in its name, and
// every folder a request names must resolve inside its root.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "../InlineQueue.h"
#include "files/FileService.h"
#include "wire/ControlMessageParse.h"

using namespace velkora;
using velkora::fuzzing::InlineQueue;

namespace {

struct Tree {
    std::filesystem::path top;
    FileRules rules;
    std::string shared;
};

void writeFile(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

const Tree& tree() {
    static const Tree made = [] {
        std::string pattern = "/tmp/velkora-files_request-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        Tree t;
        t.top = std::filesystem::canonical(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(tree().top, ignored);
        });
        const auto home = t.top / "users/alice";
        const auto shared = home / "Shared";
        writeFile(shared / "Docs/file2.txt");
        writeFile(shared / "Docs/file10.txt");
        writeFile(shared / ".hidden/inner.txt");
        writeFile(shared / "Docs/Deeper/report.pdf");
        writeFile(home / ".ssh/OUTSIDE-key");
        writeFile(home / "Library/OUTSIDE-library");
        writeFile(t.top / "users/bob/OUTSIDE-bob.txt");
        writeFile(t.top / "OUTSIDE-folder/OUTSIDE-secret.txt");
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_symlink(t.top / "OUTSIDE-folder", shared / "escape");
        std::filesystem::create_symlink(t.top / "OUTSIDE-folder/OUTSIDE-secret.txt", shared / "escape-file");
        std::filesystem::create_symlink(t.top / "OUTSIDE-missing", shared / "dangling");
        std::filesystem::create_symlink("..", shared / "up");
        std::filesystem::create_symlink(".hidden", shared / "to-hidden");
        std::filesystem::create_symlink(home / ".ssh", shared / "to-keys");
        std::filesystem::create_symlink(t.top / "users/bob", home / "Documents/to-bob");
        t.rules.home = home.string();
        t.rules.usersFolder = (t.top / "users").string();
        t.shared = shared.string();
        return t;
    }();
    return made;
}

constexpr const char* kSharedID = "0E3C5B7A-1D2F-4A6B-8C9D-0E1F2A3B4C5D";

void checkReply(const nlohmann::ordered_json& reply) {
    if (!reply.is_object() || reply.value("type", "") != "files") std::abort();
    // The request's own words come back in "q", "root" and "path"; what the tree holds comes in "entries".
    auto entries = reply.find("entries");
    if (entries == reply.end()) return;
    if (entries->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).find("OUTSIDE") != std::string::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Tree& t = tree();
    const bool allAccessible = data[0] & 1;
    const bool showHidden = data[0] & 2;
    // Read as the sender reads a device's message: nothing nested deeper than the limit reaches the service.
    const auto parsed = wire::parseControlMessage(std::span(data + 1, size - 1));
    const nlohmann::json request = parsed ? *parsed : nlohmann::json(nlohmann::json::value_t::discarded);

    auto queue = std::make_shared<InlineQueue>();
    auto walks = std::make_shared<InlineQueue>();
    FileService::Setup setup;
    setup.queue = queue;
    setup.walkQueue = walks;
    setup.runOnQueueAndWait = [queue](const Task& task) {
        queue->post(task);
        queue->drain();
    };
    setup.rules = t.rules;
    setup.isEnabled = [] { return true; };
    setup.sharedRoots = [&t] { return std::vector<RemoteFileRoot>{{kSharedID, t.shared}}; };
    setup.places = [&t] { return HostPlaces{{{"documents", t.rules.home + "/Documents"}}, {}}; };
    auto service = FileService::create(std::move(setup));
    service->sendMessage = [](const nlohmann::ordered_json& reply) { checkReply(reply); };

    service->handleRequest({{"type", "filesRequest"}, {"op", "state"}}, false);
    queue->drain();
    FilesCapabilities all{FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                          FilesCapability::modify, FilesCapability::remove};
    service->applyConsentDecision(FilesGrant{FilesGrant::Duration::session,
                                             allAccessible ? FilesScope::allAccessible : FilesScope::selectedFolders,
                                             all, showHidden});
    queue->drain();

    // Whatever folder the request names must lie inside its root once links are resolved.
    if (request.is_object()) {
        const auto id = filesrequest::string(request, "root");
        std::string root;
        if (id == kSharedID && !allAccessible) root = t.shared;
        if (id == "home" && allAccessible) root = t.rules.home;
        if (id == "documents" && allAccessible) root = t.rules.home + "/Documents";
        if (!root.empty())
            if (auto resolved = t.rules.resolve(root, filesrequest::path(request), showHidden))
                if (!t.rules.isInsideRoot(*resolved, root, showHidden)) std::abort();
    }

    service->handleRequest(request, data[0] & 4);
    while (queue->drain() || walks->drain()) {
    }
    service->stop();
    return 0;
}
