#include "receiver/files/RemoteExportFolder.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>

#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

bool isSafeExportComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." && component.find('/') == std::string::npos &&
           component.find('\0') == std::string::npos;
}

bool allSafeExportComponents(const std::vector<std::string>& components) {
    return !components.empty() && std::all_of(components.begin(), components.end(), isSafeExportComponent);
}

const char* transferStateName(RemoteTransferItem::State state) {
    switch (state) {
    case RemoteTransferItem::State::conflict: return "conflict";
    case RemoteTransferItem::State::failed: return "failed";
    case RemoteTransferItem::State::waiting: return "waiting";
    case RemoteTransferItem::State::running: return "running";
    case RemoteTransferItem::State::done: return "done";
    case RemoteTransferItem::State::skipped: return "skipped";
    case RemoteTransferItem::State::cancelled: return "cancelled";
    }
    return "";
}

// Moves `from` to `to` without replacing anything: a taken name gives "name 2.ext", "name 3.ext" …
// Returns the name it took, or none.
std::optional<std::string> moveToFreeName(const std::string& from, const fs::path& to) {
    const std::string stem = to.stem().string();
    const std::string extension = to.extension().string();
    for (int n = 1; n < 10'000; ++n) {
        const fs::path target = n == 1 ? to : to.parent_path() / (stem + " " + std::to_string(n) + extension);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target.filename().string();
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

RemoteExportFolder::RemoteExportFolder(RemoteTransferQueue& transfers, std::string staging, Link& link)
    : transfers_(transfers), staging_(std::move(staging)), link_(link) {}

std::string RemoteExportFolder::start(const std::vector<std::pair<std::string, std::vector<std::string>>>& files,
                                      bool share) {
    const std::string batchID = randomUUIDText();
    batches_[batchID].share = share;
    batches_[batchID].adding = true;  // not finished while its transfers are being added
    for (const auto& [root, path] : files) {
        if (path.empty()) continue;
        const std::string id = transfers_.addDownload(root, path, false, batchID);
        Batch& batch = batches_.at(batchID);
        batch.paths[id] = {path.back()};
        batch.tops.push_back(path.back());
        for (const auto& item : transfers_.items()) {
            if (item.id != id) continue;
            if (!item.atRest()) batch.pending.insert(id);
            else if (item.state != RemoteTransferItem::State::done) ++batch.failed;
        }
    }
    batches_.at(batchID).adding = false;
    finish(batchID);
    return batchID;
}

std::optional<RemoteExportedFiles> RemoteExportFolder::settled(const RemoteTransferItem& item) {
    const auto batch = batches_.find(item.batch);
    link_.exportLog("files export: copy settled state=" + std::string(transferStateName(item.state)) + " batch=" +
                    item.batch.substr(0, 8) + " inBatch=" + (batch != batches_.end() ? "true" : "false"));
    if (batch != batches_.end() && batch->second.pending.erase(item.id) > 0) {
        if (item.state != RemoteTransferItem::State::done) ++batch->second.failed;
        finish(item.batch);
    } else if (batch == batches_.end() && item.state == RemoteTransferItem::State::done && !item.localPath.empty()) {
        return RemoteExportedFiles{randomUUIDText(), false, {item.localPath},
                                   fs::path(item.localPath).parent_path().string(), 0};
    }
    return std::nullopt;
}

void RemoteExportFolder::finish(const std::string& batchID) {
    const auto found = batches_.find(batchID);
    if (found == batches_.end() || !found->second.pending.empty() || found->second.adding) return;
    const Batch batch = std::move(found->second);
    batches_.erase(found);
    const fs::path folder = fs::path(staging_) / ("export-" + batchID);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    for (const auto& relative : batch.folders) {
        if (!allSafeExportComponents(relative)) continue;
        fs::path made = folder;
        for (const auto& component : relative) made /= component;
        fs::create_directories(made, ignored);
    }
    int moved = 0;
    std::vector<std::string> tops = batch.tops;
    for (const auto& [id, relative] : batch.paths) {
        const RemoteTransferItem* item = nullptr;
        for (const auto& candidate : transfers_.items())
            if (candidate.id == id) item = &candidate;
        if (!item || item->state != RemoteTransferItem::State::done || item->localPath.empty()) continue;
        if (!allSafeExportComponents(relative)) continue;
        fs::path destination = folder;
        for (const auto& component : relative) destination /= component;
        fs::create_directories(destination.parent_path(), ignored);
        const auto took = moveToFreeName(item->localPath, destination);
        if (!took) continue;
        ++moved;
        // A name taken by another file of the batch is handed on under the free name it got.
        if (relative.size() == 1 && *took != relative.back()) tops.push_back(*took);
        fs::remove_all(fs::path(item->localPath).parent_path(), ignored);
    }
    std::vector<std::string> urls;
    std::set<std::string> kept;
    for (const auto& name : tops) {
        if (!isSafeExportComponent(name) || !kept.insert(name).second) continue;
        if (fs::exists(folder / name)) urls.push_back((folder / name).string());
    }
    link_.exportLog("files export: batch=" + batchID.substr(0, 8) + " ready moved=" + std::to_string(moved) +
                    " urls=" + std::to_string(urls.size()) + " failed=" + std::to_string(batch.failed));
    if (!urls.empty() && (moved > 0 || !batch.folders.empty())) {
        link_.exportFinished(
            RemoteExportedFiles{randomUUIDText(), batch.share, std::move(urls), folder.string(), batch.failed});
    } else {
        fs::remove_all(folder, ignored);
        link_.exportFinished(std::nullopt);
    }
}

}  // namespace velkora
