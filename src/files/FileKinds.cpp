/*
 * Maps a file name to its type by looking up the text after its last dot in a constant table. The
 * lookup judges by name alone and opens no file, so a renamed file changes its type. The kind used
 * in listings is a thin layer on top, which puts folders first and has a fallback for names the
 * table does not know.
 */
#include "files/FileKinds.h"

#include <algorithm>
#include <array>

namespace velkora {
namespace {

// One row of the table: the extension without its dot, and what it stands for.
struct KnownExtension {
    std::string_view extension;
    FileType type;
};

// Keys must be lower case, because the lookup lowers the name's extension but not the key. The
// views point at string literals, so a copied FileType stays valid for the whole run. The array
// size has to grow with each added row, or the table does not compile. Spellings of one type, such
// as "jpg" and "jpeg", each need a row, and should the same key appear twice, the first row wins.
constexpr std::array<KnownExtension, 58> kExtensions{{
    {"desktop", {"app", "com.freedesktop.desktop-entry", "application/x-desktop", "Application launcher"}},
    {"appimage", {"app", "org.appimage.appimage", "application/vnd.appimage", "AppImage application"}},
    {"jpg", {"image", "public.jpeg", "image/jpeg", "JPEG image"}},
    {"jpeg", {"image", "public.jpeg", "image/jpeg", "JPEG image"}},
    {"png", {"image", "public.png", "image/png", "PNG image"}},
    {"gif", {"image", "com.compuserve.gif", "image/gif", "GIF image"}},
    {"heic", {"image", "public.heic", "image/heic", "HEIF image"}},
    {"webp", {"image", "org.webmproject.webp", "image/webp", "WebP image"}},
    {"tif", {"image", "public.tiff", "image/tiff", "TIFF image"}},
    {"tiff", {"image", "public.tiff", "image/tiff", "TIFF image"}},
    {"bmp", {"image", "com.microsoft.bmp", "image/bmp", "Windows BMP image"}},
    {"svg", {"image", "public.svg-image", "image/svg+xml", "SVG image"}},
    {"mp4", {"video", "public.mpeg-4", "video/mp4", "MPEG-4 video"}},
    {"m4v", {"video", "com.apple.m4v-video", "video/x-m4v", "MPEG-4 video"}},
    {"mov", {"video", "com.apple.quicktime-movie", "video/quicktime", "QuickTime movie"}},
    {"mkv", {"video", "org.matroska.mkv", "video/x-matroska", "Matroska video"}},
    {"webm", {"video", "org.webmproject.webm", "video/webm", "WebM video"}},
    {"avi", {"video", "public.avi", "video/avi", "AVI video"}},
    {"mp3", {"audio", "public.mp3", "audio/mpeg", "MP3 audio"}},
    {"m4a", {"audio", "com.apple.m4a-audio", "audio/mp4", "MPEG-4 audio"}},
    {"aac", {"audio", "public.aac-audio", "audio/aac", "AAC audio"}},
    {"wav", {"audio", "com.microsoft.waveform-audio", "audio/vnd.wave", "WAV audio"}},
    {"flac", {"audio", "org.xiph.flac", "audio/flac", "FLAC audio"}},
    {"ogg", {"audio", "org.xiph.ogg-audio", "audio/ogg", "Ogg audio"}},
    {"opus", {"audio", "org.xiph.opus", "audio/opus", "Opus audio"}},
    {"pdf", {"pdf", "com.adobe.pdf", "application/pdf", "PDF document"}},
    {"zip", {"archive", "public.zip-archive", "application/zip", "ZIP archive"}},
    {"tar", {"archive", "public.tar-archive", "application/x-tar", "Tar archive"}},
    {"gz", {"archive", "org.gnu.gnu-zip-archive", "application/gzip", "Gzip archive"}},
    {"tgz", {"archive", "org.gnu.gnu-zip-tar-archive", "application/x-compressed-tar", "Tar archive (gzip-compressed)"}},
    {"bz2", {"archive", "public.bzip2-archive", "application/x-bzip2", "Bzip2 archive"}},
    {"xz", {"archive", "org.tukaani.xz-archive", "application/x-xz", "XZ archive"}},
    {"7z", {"archive", "org.7-zip.7-zip-archive", "application/x-7z-compressed", "7-Zip archive"}},
    {"rar", {"archive", "com.rarlab.rar-archive", "application/vnd.rar", "RAR archive"}},
    {"txt", {"text", "public.plain-text", "text/plain", "Plain text document"}},
    {"md", {"text", "net.daringfireball.markdown", "text/markdown", "Markdown document"}},
    {"log", {"text", "com.apple.log", "text/plain", "Log file"}},
    {"csv", {"text", "public.comma-separated-values-text", "text/csv", "CSV document"}},
    {"json", {"text", "public.json", "application/json", "JSON document"}},
    {"xml", {"text", "public.xml", "application/xml", "XML document"}},
    {"yaml", {"text", "public.yaml", "application/yaml", "YAML document"}},
    {"yml", {"text", "public.yaml", "application/yaml", "YAML document"}},
    {"plist", {"text", "com.apple.property-list", "application/x-plist", "Property list"}},
    {"c", {"text", "public.c-source", "text/x-c", "C source code"}},
    {"h", {"text", "public.c-header", "text/x-c", "C header"}},
    {"cpp", {"text", "public.c-plus-plus-source", "text/x-c++", "C++ source code"}},
    {"py", {"text", "public.python-script", "text/x-python", "Python script"}},
    {"sh", {"text", "public.shell-script", "application/x-sh", "Shell script"}},
    {"js", {"text", "com.netscape.javascript-source", "text/javascript", "JavaScript source code"}},
    {"html", {"text", "public.html", "text/html", "HTML document"}},
    {"rtf", {"text", "public.rtf", "text/rtf", "RTF document"}},
    {"doc", {"document", "com.microsoft.word.doc", "application/msword", "Word document"}},
    {"docx", {"document", "org.openxmlformats.wordprocessingml.document",
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Word document"}},
    {"odt", {"document", "org.oasis-open.opendocument.text", "application/vnd.oasis.opendocument.text", "OpenDocument text"}},
    {"xlsx", {"document", "org.openxmlformats.spreadsheetml.sheet",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Excel spreadsheet"}},
    {"ods", {"document", "org.oasis-open.opendocument.spreadsheet", "application/vnd.oasis.opendocument.spreadsheet", "OpenDocument spreadsheet"}},
    {"pptx", {"document", "org.openxmlformats.presentationml.presentation",
              "application/vnd.openxmlformats-officedocument.presentationml.presentation", "PowerPoint presentation"}},
    {"odp", {"document", "org.oasis-open.opendocument.presentation",
             "application/vnd.oasis.opendocument.presentation", "OpenDocument presentation"}},
}};

}  // namespace

// The returned type is a copy of the table's row and does not refer to `name`, which may go away
// afterwards.
std::optional<FileType> fileTypeOf(std::string_view name) {
    // Only the last extension counts: "backup.tar.gz" is looked up as "gz" and is a Gzip archive,
    // while "backup.tgz" has a row of its own as a tar archive.
    const size_t dot = name.find_last_of('.');
    // Three forms have no extension: no dot at all ("README"), only a leading dot (".profile") and
    // a dot at the end ("notes."). The last test also keeps the extension below from being empty.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    // tolower is undefined for negative values other than EOF, and a plain char holding a byte of
    // a UTF-8 letter can be negative; hence the unsigned char. "Photo.JPG" becomes "jpg" here.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // A plain scan in table order; the rows are grouped by kind and not sorted by extension, so a
    // binary search would not work on them.
    for (const auto& known : kExtensions)
        if (known.extension == extension) return known.type;
    return std::nullopt;
}

// The folder test comes before the name, so a folder called "old.zip" is "folder" and not
// "archive".
std::string_view fileKind(std::string_view name, bool isFolder) {
    if (isFolder) return "folder";
    auto type = fileTypeOf(name);
    // The view outlives the local `type` because it points at a literal in the table. An unknown
    // extension, as in "data.xyz", gives "file".
    return type ? type->kind : "file";
}

}  // namespace velkora
