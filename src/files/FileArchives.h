#pragma once
// Zip archives of shared items and unpacking of zip archives into a folder, in process through libarchive.
// Packing keeps links as links and leaves out special files, upload temporaries and (unless hidden items
// are shown) dot-named items below the named ones. Unpacking never writes outside its folder: member
// names with ".." are refused, leading "/" is dropped, nothing is written through a link, and neither
// owners, ACLs, attributes, flags nor special bits come from the archive; link, device and pipe members
// are left out. Both stop, failing, once their deadline passed, checked between members. Any thread.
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

// Writes the zip archive `archiveName` (a new file) in the folder open at `folder` of the items `names` in
// it. Everything packed is reached by names in opened folders, never through a link on the way. False on
// any failure, the unfinished archive removed.
bool packZip(int folder, const std::string& archiveName, const std::vector<std::string>& names, const ArchiveLimits& limits);
// The same for the folder at the path `folder`.
bool packZip(const std::string& folder, const std::string& archiveName, const std::vector<std::string>& names,
             const ArchiveLimits& limits);

// What an unpacking made and left out.
struct Unpacked {
    // Handed every file and folder made below the folder, open at its descriptor, with its path; any thread.
    std::function<void(int fd, const std::string& path)> mark;
    int leftOutLinks = 0;  // link members (symbolic or hard) not made
};
// Unpacks the zip archive open at `archive` into the folder open at `into` (its path `intoPath`). Every
// member is made by names in folders opened below `into`, without following a link: a member climbing
// out fails the unpacking; links, devices and pipes are left out, and files and folders take no owner,
// set-ID or sticky bit from the archive. False when it is no zip (an archive of another kind, or a zip
// inside a compressed stream, is refused before a member is read), is damaged or a limit was reached;
// what was unpacked stays for the caller to remove.
bool unpackArchive(int archive, int into, const std::string& intoPath, const ArchiveLimits& limits, Unpacked& unpacked);
// The same for the archive at the path `archive` and the folder at the path `into`.
bool unpackArchive(const std::string& archive, const std::string& into, const ArchiveLimits& limits);

}  // namespace velkora
