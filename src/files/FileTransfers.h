#pragma once
// The open downloads and uploads of one file service. A download holds an opened regular file, its
// stamp (size, modification time, inode) and the last time it was used; reads are served from it in
// ranges with a short digest. An upload writes a hidden 0600 temporary file in its destination folder,
// hashing each piece in order, and takes its final name only once every byte arrived and the digest
// matched, without ever replacing an item that took the name meanwhile. A replacing upload exchanges its
// file with the item under the name at once and sends that item to the trash; on a volume that cannot
// exchange two names (vfat, exFAT, many FUSE mounts) the item goes to the trash first and the finished
// file is renamed into its place, so the name never holds a partial file. Transfers idle for more than
// 120 s are closed when the next one is opened. Lives on the service's queue; no lock of its own.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/FileOpening.h"
#include "files/HomeTrash.h"

namespace velkora {

// What a transfer failed with: a code the device reads, and for "exists" a free name to suggest.
struct TransferError {
    std::string_view code;
    std::string suggest;
};

// Who wins when an upload's name is taken.
enum class FileConflict : uint8_t { ask, rename, replace, skip };
// "rename", "replace", "skip"; anything else asks.
FileConflict fileConflict(std::optional<std::string> text);

struct FileStamp {
    int64_t size = 0;
    timespec modified{};
    uint64_t inode = 0;
    bool operator==(const FileStamp& other) const {
        return size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && inode == other.inode;
    }
};
FileStamp fileStamp(const struct stat& status);

// A free name beside `name` in `folder`: "photo 2.jpg", "photo 3.jpg" ... (a trailing " N" counts on),
// after 10,000 tries the base with 8 characters of a new UUID.
std::string freeFileName(const std::string& folder, const std::string& name);

class FileTransfers {
public:
    static constexpr int kMaxDownloads = 6;
    static constexpr int kMaxUploads = 4;
    static constexpr int64_t kMaxReadLength = 1'048'576;
    static constexpr size_t kDataPieceBytes = 22'000;
    static constexpr size_t kMaxUploadPiece = 98'304;
    static constexpr int64_t kMaxUploadSize = int64_t(32) << 30;
    static constexpr int64_t kSpaceMargin = int64_t(256) << 20;
    static constexpr double kIdleSeconds = 120;

    struct Hooks {
        std::function<double()> now;  // seconds; the monotonic clock when empty
        // Free bytes of the volume holding a folder; none when it cannot be told. statvfs when empty.
        std::function<std::optional<int64_t>(const std::string& folder)> freeSpace;
        // Moves the item `name` in the folder open at `folder` (whose path is `path`, the name it had
        // there) to the trash, for a replacing upload that takes its place; any errno value when it could not.
        std::function<TrashOutcome(int folder, const std::string& name, const std::string& path)> trash;
        // renameat2 of two names in one folder; the kernel's own when empty.
        std::function<int(int folder, const std::string& from, const std::string& to, unsigned flags)> rename;
    };
    explicit FileTransfers(Hooks hooks = {});
    ~FileTransfers();
    FileTransfers(const FileTransfers&) = delete;
    FileTransfers& operator=(const FileTransfers&) = delete;

    struct OpenedDownload {
        int64_t x = 0;
        int64_t size = 0;
    };
    // `item` is open read-only on a regular file; each read first looks at its place below its root again
    // and fails with "changed" once what is there is no longer that file as it was.
    std::variant<OpenedDownload, TransferError> openDownload(OpenedItem item);
    struct ReadBytes {
        std::vector<uint8_t> bytes;
        std::string digest;  // the first 8 bytes of their SHA-256, in hexadecimal
    };
    std::variant<ReadBytes, TransferError> read(int64_t x, int64_t offset, int64_t length);
    void closeDownload(int64_t x);

    struct UploadPlan {
        std::string folder;  // a real folder path
        OwnedFd folderFd;    // that folder, opened below its root: the upload is written there
        std::string name;
        int64_t size = 0;
        FileConflict conflict = FileConflict::ask;
        std::optional<std::string> expectedDigest;
        std::optional<int64_t> modified;  // seconds since 1970
    };
    struct BegunUpload {
        int64_t x = 0;  // 0: skipped, the name is taken
        std::string name;
    };
    std::variant<BegunUpload, TransferError> beginUpload(UploadPlan plan);
    // The count of bytes written so far. Any failure ends the upload.
    std::variant<int64_t, TransferError> writeChunk(int64_t x, int64_t offset, std::span<const uint8_t> bytes);
    // The name the file took. The upload ends either way.
    std::variant<std::string, TransferError> finishUpload(int64_t x, const std::optional<std::string>& digest);
    std::optional<std::string> uploadFolder(int64_t x) const;
    // Ends the upload under `x`, its temporary file deleted; nothing for an unknown handle.
    void discardUpload(int64_t x);

    void expireIdle();
    // Closes every download and discards every upload.
    void cancelAll();

private:
    struct Download;
    struct Upload;
    int64_t nextHandle();
    double now() const;
    static void discard(Upload& upload);

    Hooks hooks_;
    std::map<int64_t, Download> downloads_;
    std::map<int64_t, Upload> uploads_;
    int64_t lastHandle_ = 0;
};

// A digest text a device may give: 16 to 64 hexadecimal digits.
std::optional<std::string> digestText(std::optional<std::string> text);

}  // namespace velkora
