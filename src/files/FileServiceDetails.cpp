// The file service's "info": an item's details at once, a folder's totals counted on the work queue.
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "files/FileItemInfo.h"
#include "files/FileOpening.h"
#include "files/FileService.h"

namespace velkora {

void FileService::info(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    const auto components = filesrequest::path(request);
    const auto target = root ? setup_.rules.resolve(root->path, components, grant.showHidden) : std::nullopt;
    std::optional<ItemInfo> details;
    std::optional<OpenedItem> opened;
    if (target) {
        const std::string name = components.empty() ? std::filesystem::path(*target).filename().string() : components.back();
        opened = openInsideRoot(setup_.rules, *target, root->path, grant.showHidden, false);
        // What cannot be opened to read (no read permission, a socket) is looked at through an O_PATH descriptor.
        if (!opened)
            opened = openInsideRoot(setup_.rules, *target, root->path, grant.showHidden, false, O_PATH);
        if (opened) details = readItemInfo(opened->fd.get(), name);
    }
    if (!details) return send(filesError("info", req, "notFound"));
    if (!details->isFolder) {
        nlohmann::ordered_json reply = filesReply("info", req);
        reply["info"] = std::move(details->record);
        return send(reply);
    }
    const auto& queue = setup_.workQueue ? setup_.workQueue : setup_.walkQueue;
    auto folder = std::make_shared<OwnedFd>(std::move(opened->fd));
    queue->post([weak = weak_from_this(), folder, record = std::move(details->record), req]() mutable {
        // A folder too large to count in two seconds is reported as far as it was counted.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        const auto totals = measureFolder(folder->get(), [deadline] { return std::chrono::steady_clock::now() > deadline; });
        record["size"] = totals.size;
        record["items"] = totals.items;
        record["complete"] = totals.complete;
        if (auto self = weak.lock())
            self->onQueue([record = std::move(record), req](FileService& s) {
                nlohmann::ordered_json reply = filesReply("info", req);
                reply["info"] = record;
                s.send(reply);
            });
    });
}

}  // namespace velkora
