// Sequences of upload requests a device may send ("uploadBegin", "uploadData", "uploadEnd", "uploadCancel"
// with any "x", "o", "d", "sha", "size" and "conflict") into a shared folder that holds one file already.
// The input is a JSON array of requests; an element whose "op" is not text gets one of the four by its
// position. The service must answer without crashing; at most four temporary files exist at any time;
// a name appears in the folder only once an "uploadEnd" reported it; the file that was there stays unless
// a replacing upload moved it aside; and once the service stops no temporary file is left.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "../ControlMessage.h"
#include "../FilesFuzzService.h"
#include "files/FilePathRules.h"
#include "files/HomeTrash.h"

using namespace velkora;

namespace {

constexpr const char* kUploadRootID = "7B1D2C3E-4F5A-4B6C-8D7E-9F0A1B2C3D4E";
constexpr std::string_view kTakenName = "taken.txt";

// The shared folder as each input starts: the one taken name, nothing else.
void resetSharedFolder(const velkora::fuzzing::FilesFuzzTree& t) {
    std::error_code ignored;
    std::filesystem::remove_all(t.shared, ignored);
    std::filesystem::create_directories(t.shared / "Inbox");
    std::ofstream(t.shared / kTakenName) << "there before";
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

size_t temporaryFiles(const std::set<std::string>& names) {
    size_t count = 0;
    for (const auto& name : names) count += name.starts_with(kUploadTempPrefix) ? 1 : 0;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto requests = velkora::fuzzing::controlMessage(data, size);
    if (!requests.is_array()) return 0;
    const auto& t = velkora::fuzzing::filesFuzzTree("files_upload");
    resetSharedFolder(t);
    FileTransfers::Hooks hooks;
    hooks.now = [] { return 0.0; };
    hooks.freeSpace = [](const std::string&) { return std::optional<int64_t>(); };
    bool movedAside = false;
    hooks.trash = [&movedAside](int folder, const std::string& name, const std::string&) {
        movedAside = true;
        return velkora::TrashOutcome{::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno, {}};
    };
    auto made = velkora::fuzzing::filesFuzzService(t, kUploadRootID, std::move(hooks));
    auto& service = made.service;
    auto& queue = made.queue;
    std::set<std::string> placed{std::string(kTakenName), "Inbox"};
    service->sendMessage = [&placed](const nlohmann::ordered_json& reply) {
        if (!reply.is_object() || reply.value("type", "") != "files") std::abort();
        if (reply.value("op", "") == "uploadEnd" && reply.value("ok", false)) placed.insert(reply.value("name", ""));
    };
    velkora::fuzzing::grantFilesFuzzService(made, {FilesCapability::browse, FilesCapability::upload, FilesCapability::remove});

    static constexpr const char* kOps[] = {"uploadBegin", "uploadData", "uploadEnd", "uploadCancel"};
    size_t position = 0;
    for (auto request : requests) {
        if (!request.is_object()) continue;
        request["type"] = "filesRequest";
        if (!request.contains("op") || !request["op"].is_string()) request["op"] = kOps[position % 4];
        if (request["op"] == "uploadBegin" && !request.contains("root")) request["root"] = kUploadRootID;
        ++position;
        service->handleRequest(request, false);
        queue->drain();
        const auto names = namesIn(t.shared);
        if (temporaryFiles(names) > 4) std::abort();
        for (const auto& name : names)
            if (!name.starts_with(kUploadTempPrefix) && !placed.contains(name)) std::abort();
        if (!movedAside && !names.contains(std::string(kTakenName))) std::abort();
    }
    service->stop();
    if (temporaryFiles(namesIn(t.shared)) != 0) std::abort();
    return 0;
}
