#include "files/FileKinds.h"

#include <algorithm>
#include <array>

namespace velkora {
namespace {

struct KnownExtension {
    std::string_view extension;
    FileType type;
};

constexpr std::array<KnownExtension, 58> kExtensions{{
    {"desktop", {"app", "com.freedesktop.desktop-entry", "application/x-desktop"}},
    {"appimage", {"app", "org.appimage.appimage", "application/vnd.appimage"}},
    {"jpg", {"image", "public.jpeg", "image/jpeg"}},
    {"jpeg", {"image", "public.jpeg", "image/jpeg"}},
    {"png", {"image", "public.png", "image/png"}},
    {"gif", {"image", "com.compuserve.gif", "image/gif"}},
    {"heic", {"image", "public.heic", "image/heic"}},
    {"webp", {"image", "org.webmproject.webp", "image/webp"}},
    {"tif", {"image", "public.tiff", "image/tiff"}},
    {"tiff", {"image", "public.tiff", "image/tiff"}},
    {"bmp", {"image", "com.microsoft.bmp", "image/bmp"}},
    {"svg", {"image", "public.svg-image", "image/svg+xml"}},
    {"mp4", {"video", "public.mpeg-4", "video/mp4"}},
    {"m4v", {"video", "com.apple.m4v-video", "video/x-m4v"}},
    {"mov", {"video", "com.apple.quicktime-movie", "video/quicktime"}},
    {"mkv", {"video", "org.matroska.mkv", "video/x-matroska"}},
    {"webm", {"video", "org.webmproject.webm", "video/webm"}},
    {"avi", {"video", "public.avi", "video/avi"}},
    {"mp3", {"audio", "public.mp3", "audio/mpeg"}},
    {"m4a", {"audio", "com.apple.m4a-audio", "audio/mp4"}},
    {"aac", {"audio", "public.aac-audio", "audio/aac"}},
    {"wav", {"audio", "com.microsoft.waveform-audio", "audio/vnd.wave"}},
    {"flac", {"audio", "org.xiph.flac", "audio/flac"}},
    {"ogg", {"audio", "org.xiph.ogg-audio", "audio/ogg"}},
    {"opus", {"audio", "org.xiph.opus", "audio/opus"}},
    {"pdf", {"pdf", "com.adobe.pdf", "application/pdf"}},
    {"zip", {"archive", "public.zip-archive", "application/zip"}},
    {"tar", {"archive", "public.tar-archive", "application/x-tar"}},
    {"gz", {"archive", "org.gnu.gnu-zip-archive", "application/gzip"}},
    {"tgz", {"archive", "org.gnu.gnu-zip-tar-archive", "application/x-compressed-tar"}},
    {"bz2", {"archive", "public.bzip2-archive", "application/x-bzip2"}},
    {"xz", {"archive", "org.tukaani.xz-archive", "application/x-xz"}},
    {"7z", {"archive", "org.7-zip.7-zip-archive", "application/x-7z-compressed"}},
    {"rar", {"archive", "com.rarlab.rar-archive", "application/vnd.rar"}},
    {"txt", {"text", "public.plain-text", "text/plain"}},
    {"md", {"text", "net.daringfireball.markdown", "text/markdown"}},
    {"log", {"text", "com.apple.log", "text/plain"}},
    {"csv", {"text", "public.comma-separated-values-text", "text/csv"}},
    {"json", {"text", "public.json", "application/json"}},
    {"xml", {"text", "public.xml", "application/xml"}},
    {"yaml", {"text", "public.yaml", "application/yaml"}},
    {"yml", {"text", "public.yaml", "application/yaml"}},
    {"plist", {"text", "com.apple.property-list", "application/x-plist"}},
    {"c", {"text", "public.c-source", "text/x-c"}},
    {"h", {"text", "public.c-header", "text/x-c"}},
    {"cpp", {"text", "public.c-plus-plus-source", "text/x-c++"}},
    {"py", {"text", "public.python-script", "text/x-python"}},
    {"sh", {"text", "public.shell-script", "application/x-sh"}},
    {"js", {"text", "com.netscape.javascript-source", "text/javascript"}},
    {"html", {"text", "public.html", "text/html"}},
    {"rtf", {"text", "public.rtf", "text/rtf"}},
    {"doc", {"document", "com.microsoft.word.doc", "application/msword"}},
    {"docx", {"document", "org.openxmlformats.wordprocessingml.document",
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
    {"odt", {"document", "org.oasis-open.opendocument.text", "application/vnd.oasis.opendocument.text"}},
    {"xlsx", {"document", "org.openxmlformats.spreadsheetml.sheet",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
    {"ods", {"document", "org.oasis-open.opendocument.spreadsheet", "application/vnd.oasis.opendocument.spreadsheet"}},
    {"pptx", {"document", "org.openxmlformats.presentationml.presentation",
              "application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
    {"odp", {"document", "org.oasis-open.opendocument.presentation",
             "application/vnd.oasis.opendocument.presentation"}},
}};

}  // namespace

std::optional<FileType> fileTypeOf(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& known : kExtensions)
        if (known.extension == extension) return known.type;
    return std::nullopt;
}

std::string_view fileKind(std::string_view name, bool isFolder) {
    if (isFolder) return "folder";
    auto type = fileTypeOf(name);
    return type ? type->kind : "file";
}

}  // namespace velkora
