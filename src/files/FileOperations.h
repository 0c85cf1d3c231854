#pragma once
// What a device changes in the shared folders: rename, trash and put back, move, copy and duplicate,
// new folders, zip and unzip, and opening an item on this computer. Requests come in on the file
// service's queue; copies, moves and archives run as jobs on its work queue and answer from there. A job
// carries copies of what it needs and never this object, so it outlives nothing.
//
// Names that differ only in case are different items here: every placing move refuses to replace
// (RENAME_NOREPLACE), and a rename onto a taken name goes on only when that name is the item itself.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileOpening.h"
#include "files/FilePathRules.h"
#include "files/HomeTrash.h"
#include "files/RemoteFileRoots.h"
#include "wire/FilesWire.h"

namespace velkora {

// The protocol's code for a failed file-system call (an errno value): "permission", "noSpace", "exists",
// "notFound", "readOnly" or "failed".
std::string_view fileErrorCode(int error);

class FileOperations {
public:
    class Host {
    public:
        virtual void send(const nlohmann::ordered_json& message) = 0;
        virtual void log(std::string_view line) = 0;
        // The roots a grant of `scope` reaches now.
        virtual std::vector<RemoteFileRoot> roots(FilesScope scope) = 0;
        // Runs `job` on the work queue while the service lives; what it returns is sent from the queue
        // unless the service stopped meanwhile.
        virtual void runOnWorkQueue(std::function<nlohmann::ordered_json()> job) = 0;

    protected:
        ~Host() = default;
    };

    struct Hooks {
        // Moves the item `name` in the folder open at `folder` (its real path `path`) to the trash; any thread.
        std::function<TrashOutcome(int folder, const std::string& name, const std::string& path)> moveToTrash;
        // Brings a trashed item back as `name` into the folder open at `folder`; an errno value, 0 when it is back.
        std::function<int(const std::string& trashed, int folder, const std::string& name)> putBack;
        // Marks an unpacked file or folder, open at `fd`, whose path is `path`, as having come from a
        // device; any thread, failures ignored.
        std::function<void(int fd, const std::string& path)> markFromDevice;
        // Free bytes of the volume holding a folder; none when it cannot be told. statvfs when empty.
        std::function<std::optional<int64_t>(const std::string& folder)> freeSpace;
        // Opens an item with its default application (or the one named); true when the launch was asked.
        std::function<bool(const std::string& path, const std::optional<std::string>& app)> openOnHost;
        // The applications that can open an item: {"bundle", "name", "default"} records, default first.
        std::function<nlohmann::ordered_json(const std::string& path)> appsFor;
        // Thread-safe log for the jobs.
        std::function<void(std::string_view)> log;
        double archiveSeconds = 600;
    };

    FileOperations(Host& host, FileRules rules, Hooks hooks);

    void rename(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope);
    void trash(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope);
    void putBack(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope);
    void mkdir(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope);
    // "move", "copy" and "duplicate".
    void transfer(const std::string& op, const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope);
    void zip(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    void unzip(const nlohmann::json& request, std::optional<int64_t> req, FilesScope scope);
    void open(const nlohmann::json& request, std::optional<int64_t> req, bool mayOpen, const FilesGrant& grant);
    void openWithApps(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);

    static constexpr size_t kMaxTokens = 200;
    static constexpr size_t kMaxZipNames = 500;
    static constexpr int64_t kUnpackReserve = int64_t(1) << 30;

private:
    struct Target {
        RemoteFileRoot root;
        std::vector<std::string> components;
        std::string path;  // real path
    };
    std::optional<RemoteFileRoot> findRoot(const nlohmann::json& request, const char* key, FilesScope scope);
    // The folder at the real path `folder` below `root` opened below the root's descriptor (openat2), and
    // checked by the kernel's name of it; an empty descriptor when it cannot be.
    OwnedFd openFolderBelow(const RemoteFileRoot& root, const std::string& folder) const;
    // The existing-or-not item a request names below its root, hidden places refused; never the root.
    std::optional<Target> changeTarget(const nlohmann::json& request, FilesScope scope);
    // A folder the request names (the root itself allowed) that exists.
    std::optional<Target> existingFolder(const nlohmann::json& request, const char* rootKey, const char* pathKey,
                                         FilesScope scope, bool showHidden);
    void fail(std::string_view op, std::optional<int64_t> req, std::string_view code);

    Host& host_;
    FileRules rules_;
    Hooks hooks_;
    struct Trashed {
        std::string trashed;
        std::string original;
    };
    std::map<std::string, Trashed> trashed_;
};

}  // namespace velkora
