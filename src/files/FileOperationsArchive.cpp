// The file service's archives and opening: "zip" and "unzip" as jobs on the work queue, "open" and
// "openWithApps" through the desktop's applications.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "files/FileArchives.h"
#include "files/FileCopying.h"
#include "files/FileOperations.h"
#include "files/FileTransfers.h"

namespace velkora {
namespace {

bool archiveItemExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

ArchiveLimits archiveLimits(double seconds, bool showHidden, int64_t reserve,
                            std::function<std::optional<int64_t>(const std::string&)> freeSpace) {
    ArchiveLimits limits;
    limits.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    limits.showHidden = showHidden;
    limits.reserve = reserve;
    limits.freeSpace = std::move(freeSpace);
    return limits;
}

}  // namespace

void FileOperations::zip(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto folder = existingFolder(request, "root", "path", grant.scope, false);
    auto names = filesrequest::strings(request, "names");
    if (!folder || names.empty()) return fail("zip", req, "notFound");
    if (names.size() > kMaxZipNames) names.resize(kMaxZipNames);
    for (const auto& name : names) {
        auto components = folder->components;
        components.push_back(name);
        const auto item = rules_.resolve(folder->root.path, components, false);
        if (!FileRules::isValidName(name, false) || !item || rules_.holdsProgramFolder(*item))
            return fail("zip", req, "notFound");
    }
    std::string archiveName = (names.size() == 1 ? names.front() : std::string("Archive")) + ".zip";
    if (archiveItemExists(folder->path + "/" + archiveName)) archiveName = freeFileName(folder->path, archiveName);
    if (rules_.touchesLaunchPlace(folder->path + "/" + archiveName)) return fail("zip", req, "notFound");
    host_.runOnWorkQueue([req, rules = rules_, root = folder->root.path, path = folder->path, archiveName,
                          names = std::move(names),
                          limits = archiveLimits(hooks_.archiveSeconds, grant.showHidden, 0, hooks_.freeSpace)] {
        // The items are read by their names in the folder opened below the root: a folder on the way
        // swapped for a link since the check packs nothing outside.
        const auto opened = openInsideRoot(rules, path, root, false, false, O_RDONLY | O_DIRECTORY);
        if (!opened || !packZip(opened->fd.get(), archiveName, names, limits)) return filesError("zip", req, "failed");
        auto reply = filesReply("zip", req);
        reply["name"] = archiveName;
        return reply;
    });
}

void FileOperations::unzip(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope) {
    const auto archive = changeTarget(request, scope);
    if (!archive) return fail("unzip", req, "notFound");
    const std::filesystem::path archivePath(archive->path);
    const std::string folder = archivePath.parent_path().string();
    std::string name = archivePath.stem().string();
    if (archiveItemExists(folder + "/" + name)) name = freeFileName(folder, name);
    // The new folder the archive is unpacked into may not be, lie in or hold a launch place.
    if (rules_.touchesLaunchPlace(folder + "/" + name)) return fail("unzip", req, "notFound");
    // The archive and the new folder are taken by their names in their folder opened below the root: a
    // folder on the way swapped for a link since the check reads and writes nothing outside.
    struct Opened {
        OwnedFd parent, archive, into;
    };
    auto opened = std::make_shared<Opened>();
    opened->parent = openFolderBelow(archive->root, folder);
    const int parent = opened->parent.get();
    if (!opened->parent) return fail("unzip", req, "notFound");
    if (::mkdirat(parent, name.c_str(), 0777) != 0) return fail("unzip", req, fileErrorCode(errno));
    opened->archive = OwnedFd(
        ::openat(parent, archivePath.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    opened->into = OwnedFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    host_.runOnWorkQueue([req, opened, into = folder + "/" + name, name, mark = hooks_.markFromDevice, log = hooks_.log,
                          limits = archiveLimits(hooks_.archiveSeconds, true, kUnpackReserve, hooks_.freeSpace)] {
        const int archiveFd = opened->archive.get(), intoFd = opened->into.get();
        struct stat status {};
        const bool regular = archiveFd >= 0 && ::fstat(archiveFd, &status) == 0 && S_ISREG(status.st_mode);
        Unpacked unpacked;
        unpacked.mark = mark;
        if (!regular || intoFd < 0 || !unpackArchive(archiveFd, intoFd, into, limits, unpacked)) {
            removeItem(opened->parent.get(), name);
            return filesError("unzip", req, "failed");
        }
        if (mark) mark(intoFd, into);
        if (unpacked.leftOutLinks > 0 && log)
            log("files: unzip removed " + std::to_string(unpacked.leftOutLinks) + " symlink(s)");
        auto reply = filesReply("unzip", req);
        reply["name"] = name;
        return reply;
    });
}

void FileOperations::open(const nlohmann::json& request, std::optional<int64_t> req, bool mayOpen,
                          const FilesGrant& grant) {
    if (!mayOpen) return fail("open", req, "control");
    const auto root = findRoot(request, "root", grant.scope);
    const auto components = filesrequest::path(request);
    const auto item = root && !components.empty() ? rules_.resolve(root->path, components, grant.showHidden)
                                                  : std::nullopt;
    if (!item) return fail("open", req, "notFound");
    auto app = filesrequest::string(request, "with");
    if (app && (app->empty() || app->size() > 255)) app.reset();
    const bool ok = hooks_.openOnHost && hooks_.openOnHost(*item, app);
    host_.log(std::string("files: open requested ok=") + (ok ? "true" : "false"));
    auto reply = filesReply("open", req);
    reply["ok"] = ok;
    host_.send(reply);
}

void FileOperations::openWithApps(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, "root", grant.scope);
    const auto components = filesrequest::path(request);
    const auto item = root && !components.empty() ? rules_.resolve(root->path, components, grant.showHidden)
                                                  : std::nullopt;
    if (!item) return fail("openWithApps", req, "notFound");
    auto apps = hooks_.appsFor ? hooks_.appsFor(*item) : nlohmann::ordered_json::array();
    constexpr size_t kMaxApps = 24;
    if (apps.size() > kMaxApps) apps.erase(apps.begin() + kMaxApps, apps.end());
    auto reply = filesReply("openWithApps", req);
    reply["apps"] = std::move(apps);
    host_.send(reply);
}

}  // namespace velkora
