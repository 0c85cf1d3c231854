// Any bytes unpacked as an archive into a fresh folder as a device's unzip unpacks it. Nothing
// may land outside that folder (the folder around it keeps exactly the archive and the unpack folder), and
// afterwards no link and no set-user-ID, set-group-ID or sticky bit may remain below it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "files/FileArchives.h"

namespace {

namespace fs = std::filesystem;

const fs::path& unzipFuzzTop() {
    static const fs::path top = [] {
        std::string pattern = "/tmp/velkora-files_unzip-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(unzipFuzzTop(), ignored);
        });
        return fs::canonical(pattern);
    }();
    return top;
}

std::set<std::string> unzipFuzzNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& top = unzipFuzzTop();
    const fs::path box = top / "box";
    std::error_code ignored;
    fs::remove_all(box, ignored);
    fs::create_directories(box / "into");
    std::ofstream(box / "input.zip", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    velkora::ArchiveLimits limits;
    limits.showHidden = true;
    limits.freeSpace = [](const std::string&) { return std::optional<int64_t>(int64_t(1) << 40); };
    velkora::unpackArchive((box / "input.zip").string(), (box / "into").string(), limits);

    if (unzipFuzzNames(top) != std::set<std::string>{"box"}) std::abort();
    if (unzipFuzzNames(box) != std::set<std::string>{"input.zip", "into"}) std::abort();
    for (auto walk = fs::recursive_directory_iterator(box / "into"); walk != fs::recursive_directory_iterator(); ++walk) {
        struct stat status {};
        if (::lstat(walk->path().c_str(), &status) != 0) std::abort();
        if (S_ISLNK(status.st_mode) || (status.st_mode & 07000) != 0) std::abort();
    }
    return 0;
}
