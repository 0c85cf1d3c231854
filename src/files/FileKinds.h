#pragma once
// What kind of item a name is, from one table of extensions that also gives the type identifier and the
// MIME type a download announces and the description an item's details show.
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

struct FileType {
    std::string_view kind;  // "image", "video", ... as the wire names kinds
    std::string_view uti;   // the type identifier of the extension
    std::string_view mime;  // its preferred MIME type; empty when it has none
    std::string_view description;  // what a person calls it: "JPEG image"
};

// The type of a file name's extension (compared ignoring case); none when the table does not know it.
std::optional<FileType> fileTypeOf(std::string_view name);
// "folder" for a folder; else the kind of its extension, or "file".
std::string_view fileKind(std::string_view name, bool isFolder);

}  // namespace velkora
