#include "files/FileOperations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "files/FileCopying.h"
#include "files/FileTransfers.h"
#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

bool operationItemExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool operationIsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string operationParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }
std::string operationLastName(const std::string& path) { return fs::path(path).filename().string(); }

bool operationAtOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

nlohmann::ordered_json namedReply(std::string_view op, std::optional<int64_t> req, const std::string& name) {
    auto reply = filesReply(op, req);
    reply["name"] = name;
    return reply;
}

// What a copy, move or duplicate carries from its request to the work queue.
struct TransferJob {
    std::string op;
    std::optional<int64_t> req;
    FileRules rules;
    RemoteFileRoot sourceRoot;
    std::vector<std::string> sourceComponents;
    std::string source;
    RemoteFileRoot destinationRoot;
    std::vector<std::string> destinationComponents;
    std::string destination;
    FileConflict conflict = FileConflict::ask;
    std::function<TrashOutcome(int, const std::string&, const std::string&)> moveToTrash;
};

nlohmann::ordered_json performTransfer(const TransferJob& job) {
    auto failure = [&](std::string_view code) { return filesError(job.op, job.req, code); };
    // The request was checked on the queue; jobs before this one may have changed the tree since.
    const auto source = job.rules.resolve(job.sourceRoot.path, job.sourceComponents, false);
    const auto destination = job.rules.resolve(job.destinationRoot.path, job.destinationComponents, false);
    if (!source || *source != job.source || !operationItemExists(*source) || !destination || *destination != job.destination ||
        !operationIsFolder(*destination))
        return failure("notFound");
    const std::string name = operationLastName(job.source);
    if (job.op == "move" && job.destination == operationParentOf(job.source)) return namedReply(job.op, job.req, name);
    auto exists = [&] {
        auto refusal = failure("exists");
        refusal["suggest"] = freeFileName(job.destination, name);
        return refusal;
    };
    // Both folders are opened below their roots and the items taken by their names in them: a folder on
    // the way swapped for a link since the check leads nowhere outside.
    const auto from = openInsideRoot(job.rules, operationParentOf(job.source), job.sourceRoot.path, false, false,
                                     O_RDONLY | O_DIRECTORY);
    const auto into = openInsideRoot(job.rules, job.destination, job.destinationRoot.path, false, false,
                                     O_RDONLY | O_DIRECTORY);
    if (!from || !into) return failure("notFound");
    auto takenIn = [&](const std::string& candidate) {
        struct stat status {};
        return ::fstatat(into->fd.get(), candidate.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
    };
    std::string targetName = name;
    const bool taken = takenIn(name);
    if (taken) {
        switch (job.conflict) {
        case FileConflict::ask: return exists();
        case FileConflict::rename: targetName = freeFileName(job.destination, name); break;
        case FileConflict::replace: break;
        case FileConflict::skip: {
            auto reply = filesReply(job.op, job.req);
            reply["skipped"] = true;
            return reply;
        }
        }
    }
    const std::string target = job.destination + "/" + targetName;
    if (job.rules.touchesLaunchPlace(target) || (job.op == "move" && job.rules.touchesLaunchPlace(job.source)))
        return failure("notFound");
    if (taken && job.conflict == FileConflict::replace) {
        // Replacing the item with itself, or a folder that holds it, would send the source to the trash.
        if (target == job.source) return exists();
        if (operationAtOrBelow(job.source, target)) return failure("intoItself");
        // The item replaced goes to the trash by its name in the destination opened below its root.
        const auto trashed =
            job.moveToTrash ? job.moveToTrash(into->fd.get(), targetName, target) : TrashOutcome{ENOTSUP, {}};
        if (trashed.error != 0) return failure(fileErrorCode(trashed.error));
    }
    const int error = job.op == "move" ? moveItem(from->fd.get(), name, into->fd.get(), targetName)
                                       : copyItem(from->fd.get(), name, into->fd.get(), targetName);
    if (error == EEXIST) return exists();
    if (error != 0) return failure(fileErrorCode(error));
    return namedReply(job.op, job.req, targetName);
}

}  // namespace

std::string_view fileErrorCode(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "permission";
    case ENOSPC:
    case EDQUOT: return "noSpace";
    case EEXIST:
    case ENOTEMPTY: return "exists";
    case ENOENT: return "notFound";
    case EROFS: return "readOnly";
    default: return "failed";
    }
}

FileOperations::FileOperations(Host& host, FileRules rules, Hooks hooks)
    : host_(host), rules_(std::move(rules)), hooks_(std::move(hooks)) {}

void FileOperations::fail(std::string_view op, std::optional<int64_t> req, std::string_view code) {
    host_.send(filesError(op, req, code));
}

std::optional<RemoteFileRoot> FileOperations::findRoot(const nlohmann::json& request, const char* key, FilesScope scope) {
    const auto id = filesrequest::string(request, key);
    if (!id) return std::nullopt;
    for (auto& root : host_.roots(scope))
        if (root.id == *id) return root;
    return std::nullopt;
}

std::optional<FileOperations::Target> FileOperations::changeTarget(const nlohmann::json& request, FilesScope scope) {
    auto root = findRoot(request, "root", scope);
    auto components = filesrequest::path(request);
    if (!root || components.empty()) return std::nullopt;
    auto path = rules_.resolve(root->path, components, false);
    // A link inside the root that leads back to it names the root too. A folder that holds the program's
    // own folders stays where it is, whole.
    if (!path || *path == FileRules::realPath(root->path).value_or(root->path) || rules_.holdsProgramFolder(*path))
        return std::nullopt;
    return Target{std::move(*root), std::move(components), std::move(*path)};
}

std::optional<FileOperations::Target> FileOperations::existingFolder(const nlohmann::json& request, const char* rootKey,
                                                                     const char* pathKey, FilesScope scope,
                                                                     bool showHidden) {
    auto root = findRoot(request, rootKey, scope);
    if (!root) return std::nullopt;
    auto components = filesrequest::path(request, pathKey);
    auto path = rules_.resolve(root->path, components, showHidden);
    if (!path || !operationIsFolder(*path)) return std::nullopt;
    return Target{std::move(*root), std::move(components), std::move(*path)};
}

OwnedFd FileOperations::openFolderBelow(const RemoteFileRoot& root, const std::string& folder) const {
    auto opened = openInsideRoot(rules_, folder, root.path, false, false, O_RDONLY | O_DIRECTORY);
    return opened ? std::move(opened->fd) : OwnedFd();
}

void FileOperations::rename(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope) {
    const auto target = changeTarget(request, scope);
    const auto name = filesrequest::string(request, "name");
    if (!target || !name || !FileRules::isValidName(*name, false)) return fail("rename", req, "notFound");
    // Neither the item nor its new name may be a place where a file makes the desktop run something.
    if (rules_.touchesLaunchPlace(target->path) ||
        rules_.touchesLaunchPlace(operationParentOf(target->path) + "/" + *name))
        return fail("rename", req, "notFound");
    const std::string current = operationLastName(target->path);
    if (current == *name) return host_.send(namedReply("rename", req, *name));
    // Both names are taken in the folder opened below the root: a folder on the way swapped for a link
    // since the check renames nothing outside.
    const OwnedFd folder = openFolderBelow(target->root, operationParentOf(target->path));
    if (!folder) return fail("rename", req, "notFound");
    const int at = folder.get();
    struct stat item {}, taken {};
    if (::fstatat(at, current.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return fail("rename", req, fileErrorCode(errno));
    if (::fstatat(at, name->c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only the item itself may answer to the new name (a volume that folds case); anything else is
        // another item and stays.
        if (taken.st_ino != item.st_ino || taken.st_dev != item.st_dev) return fail("rename", req, "exists");
        if (::renameat(at, current.c_str(), at, name->c_str()) != 0) return fail("rename", req, fileErrorCode(errno));
        return host_.send(namedReply("rename", req, *name));
    }
    if (const int error = renameWithoutReplacing(at, current, at, *name)) return fail("rename", req, fileErrorCode(error));
    host_.send(namedReply("rename", req, *name));
}

void FileOperations::trash(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope) {
    const auto target = changeTarget(request, scope);
    if (!target || rules_.touchesLaunchPlace(target->path)) return fail("trash", req, "notFound");
    // Taken by its name in its folder opened below the root: a folder on the way swapped for a link since
    // the check sends nothing outside to the trash.
    const OwnedFd folder = openFolderBelow(target->root, operationParentOf(target->path));
    if (!folder) return fail("trash", req, "notFound");
    const auto outcome = hooks_.moveToTrash
                             ? hooks_.moveToTrash(folder.get(), operationLastName(target->path), target->path)
                             : TrashOutcome{ENOTSUP, {}};
    if (outcome.error != 0) return fail("trash", req, fileErrorCode(outcome.error));
    auto reply = filesReply("trash", req);
    if (!outcome.trashedPath.empty()) {
        const std::string token = randomUUIDText();
        trashed_[token] = Trashed{outcome.trashedPath, target->path};
        // Past the cap one token goes; which one is left to the map's order, the new one included.
        if (trashed_.size() > kMaxTokens) trashed_.erase(trashed_.begin());
        reply["token"] = token;
    }
    host_.send(reply);
}

void FileOperations::putBack(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope) {
    const auto token = filesrequest::string(request, "token");
    const auto entry = token ? trashed_.find(*token) : trashed_.end();
    if (entry == trashed_.end()) return fail("putBack", req, "notFound");
    const std::string original = entry->second.original;
    if (rules_.touchesLaunchPlace(original)) return fail("putBack", req, "notFound");
    // The place must still lie in a folder the device reaches now; the item comes back by its name into
    // its folder opened below that root.
    OwnedFd folder;
    for (const auto& root : host_.roots(scope))
        if (!folder && rules_.isInsideRoot(original, root.path, false)) folder = openFolderBelow(root, operationParentOf(original));
    if (!folder) return fail("putBack", req, "notFound");
    const std::string name = operationLastName(original);
    struct stat status {};
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return fail("putBack", req, "exists");
    const int error = hooks_.putBack ? hooks_.putBack(entry->second.trashed, folder.get(), name) : ENOTSUP;
    if (error != 0) return fail("putBack", req, fileErrorCode(error));
    trashed_.erase(entry);
    host_.send(namedReply("putBack", req, operationLastName(original)));
}

void FileOperations::mkdir(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope) {
    const auto parent = existingFolder(request, "root", "path", scope, false);
    const auto name = filesrequest::string(request, "name");
    if (!parent || !name || !FileRules::isValidName(*name, false) || rules_.touchesLaunchPlace(parent->path + "/" + *name))
        return fail("mkdir", req, "notFound");
    auto conflict = fileConflict(filesrequest::string(request, "conflict"));
    if (conflict == FileConflict::replace) conflict = FileConflict::ask;  // nothing is replaced by a new folder
    auto existed = [&] {
        auto reply = namedReply("mkdir", req, *name);
        reply["existed"] = true;
        host_.send(reply);
    };
    const OwnedFd folder = openFolderBelow(parent->root, parent->path);
    if (!folder) return fail("mkdir", req, "notFound");
    struct stat status {};
    std::string finalName = *name;
    if (::fstatat(folder.get(), name->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        if (conflict == FileConflict::skip) return existed();
        if (conflict == FileConflict::ask) return fail("mkdir", req, "exists");
        finalName = freeFileName(parent->path, *name);
        if (rules_.touchesLaunchPlace(parent->path + "/" + finalName)) return fail("mkdir", req, "notFound");
    }
    if (::mkdirat(folder.get(), finalName.c_str(), 0777) != 0) return fail("mkdir", req, fileErrorCode(errno));
    host_.send(namedReply("mkdir", req, finalName));
}

void FileOperations::transfer(const std::string& op, const nlohmann::json& request, std::optional<int64_t> req,
                              FilesScope scope) {
    auto source = changeTarget(request, scope);
    // A copy may read a launch place; a move takes it away.
    if (!source || (op == "move" && rules_.touchesLaunchPlace(source->path))) return fail(op, req, "notFound");
    TransferJob job;
    job.op = op;
    job.req = req;
    job.rules = rules_;
    job.moveToTrash = hooks_.moveToTrash;
    if (op == "duplicate") {
        job.destinationRoot = source->root;
        job.destinationComponents.assign(source->components.begin(), source->components.end() - 1);
        job.destination = operationParentOf(source->path);
        job.conflict = FileConflict::rename;
    } else {
        auto destination = existingFolder(request, "toRoot", "toPath", scope, false);
        if (!destination) return fail(op, req, "notFound");
        if (operationAtOrBelow(destination->path, source->path)) return fail(op, req, "intoItself");
        job.destinationRoot = std::move(destination->root);
        job.destinationComponents = std::move(destination->components);
        job.destination = std::move(destination->path);
        job.conflict = fileConflict(filesrequest::string(request, "conflict"));
    }
    // The item's place in the destination; the work queue checks the name it finally takes again.
    if (rules_.touchesLaunchPlace(job.destination + "/" + operationLastName(source->path))) return fail(op, req, "notFound");
    job.sourceRoot = std::move(source->root);
    job.sourceComponents = std::move(source->components);
    job.source = std::move(source->path);
    host_.runOnWorkQueue([job = std::move(job)] { return performTransfer(job); });
}

}  // namespace velkora
