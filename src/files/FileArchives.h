#pragma once
// Zip archives of shared items and unpacking of zip archives into a folder, in process through libarchive.
// Packing keeps links as links and leaves out special files, upload temporaries and (unless hidden items
// are shown) dot-named items below the named ones. Unpacking never writes outside its folder: member
// names with ".." are refused, leading "/" is dropped, nothing is written through a link, and neither
// owners, permissions, ACLs, attributes nor flags come from the archive; device and pipe members are left
// out. Both stop, failing, once their deadline passed, checked between members. Any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct ArchiveLimits {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool showHidden = false;
    // Unpacking fails rather than leave the volume with fewer free bytes than this.
    int64_t reserve = 0;
    // Free bytes of the volume holding a folder; none when it cannot be told. statvfs when empty.
    std::function<std::optional<int64_t>(const std::string& folder)> freeSpace;
};

// Writes the zip archive `folder`/`archiveName` (a new file) of `names` in `folder`. False on any failure,
// the unfinished archive removed.
bool packZip(const std::string& folder, const std::string& archiveName, const std::vector<std::string>& names,
             const ArchiveLimits& limits);

// Unpacks the zip archive at `archive` into the existing folder `into`. False when it is no zip (an archive
// of another kind, or a zip inside a compressed stream, is refused before a member is read), is damaged or
// a limit was reached; what was unpacked stays for the caller to remove.
bool unpackArchive(const std::string& archive, const std::string& into, const ArchiveLimits& limits);

// Cleans an unpacked tree: removes every link, clears set-user-ID, set-group-ID and sticky bits, and hands
// every file and folder to `mark`. Returns how many links it removed.
int sanitizeExtracted(const std::string& folder, const std::function<void(const std::string& path)>& mark);

}  // namespace velkora
