/*
 * Looks for an icon name as a plain file in the pixmaps folders; folder order outranks the order
 * of the endings.
 */
#include "desktopentries/DesktopEntryIcons.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace velkora {
namespace {

constexpr std::array<std::string_view, 3> kPixmapEndings{".png", ".svg", ".xpm"};

// The comparison is case-sensitive, and a name that is only an ending, such as ".png", does not
// count.
bool endsInPictureType(const std::string& name) {
    for (auto ending : kPixmapEndings)
        if (name.size() > ending.size() && name.ends_with(ending)) return true;
    return false;
}

bool isPictureFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

}  // namespace

std::optional<std::string> pixmapsIconFile(const std::string& icon, const std::vector<std::string>& dataFolders) {
    // A name with a slash could leave the pixmaps folder, and an absolute one would replace it
    // altogether when joined.
    if (icon.empty() || icon.find('/') != std::string::npos || icon == "." || icon == "..") return std::nullopt;
    std::vector<std::filesystem::path> folders;
    for (const auto& data : dataFolders)
        if (!data.empty()) folders.push_back(std::filesystem::path(data) / "pixmaps");
    folders.emplace_back("/usr/share/pixmaps");
    const bool typed = endsInPictureType(icon);
    for (const auto& folder : folders) {
        if (typed && isPictureFile(folder / icon)) return (folder / icon).string();
        // A typed name gets no second ending: "viewer.png" is tried only as it is, while
        // "org.example.Viewer" is tried with ".png", ".svg" and ".xpm" in each folder.
        if (typed) continue;
        for (auto ending : kPixmapEndings)
            if (const auto file = folder / (icon + std::string(ending)); isPictureFile(file)) return file.string();
    }
    return std::nullopt;
}

}  // namespace velkora
