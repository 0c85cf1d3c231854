#pragma once
// The log file of one log folder, shared by every process of the user: appends and rotations run under
// an exclusive advisory lock on ".ferrowinkle.lock"; each process re-checks, by device and inode, that
// its open handles still name the files at their paths, so a rotation by another process is followed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

class RotatingLogFile {
public:
    static constexpr uint64_t kMaxBytes = 8'388'608;
    using ErrorReporter = std::function<void(const std::string&)>;

    // `reportError` defaults to one "Velkora log: <text>\n" write on standard error.
    explicit RotatingLogFile(std::filesystem::path directory, ErrorReporter reportError = {});
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    void append(std::string_view entry);
    // Appends each entry in order under one hold of the locks.
    void appendAll(const std::vector<std::string>& entries);
    // Creates the current log when missing; returns the files that exist (current, then previous).
    std::vector<std::filesystem::path> prepareReveal();

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::filesystem::path& rotatedURL() const { return rotatedURL_; }
    const std::filesystem::path& lockURL() const { return lockURL_; }

private:
    bool withFileLock(const std::function<void()>& body);
    Status write(std::string_view entry);
    Status rotate();
    Status openHandle(int& handle, const std::filesystem::path& path, int mode);
    void closeHandle();

    std::filesystem::path directory_, fileURL_, rotatedURL_, lockURL_;
    ErrorReporter reportError_;
    std::mutex mutex_;
    int handle_ = -1;
    int lockHandle_ = -1;
};

}  // namespace velkora
