#pragma once
// What a preview or thumbnail of a file shows: the start of a text file as text, or a picture (a still
// image, a video's first frame, a PDF's first page, the desktop thumbnailer's picture of another type, a
// page of a text file's first lines) as a JPEG that fits a square. What is drawn here is read
// from a descriptor the caller opened and checked (a thumbnailer, in its sandbox, reads that descriptor's
// file), and only when the name's extension and the bytes agree on the type: a picture is decoded under an
// allocation limit, a video probed within fixed bounds and a page drawn no larger than the square, so a
// crafted file costs bounded memory. Any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

struct TextPreview {
    std::string text;  // UTF-8, each invalid or cut-off sequence replaced by U+FFFD
    bool truncated = false;
};
// The first 32,768 bytes of the open file as text; none when nothing could be read.
std::optional<TextPreview> readTextPreview(int fd);

struct PreviewImage {
    std::vector<uint8_t> jpeg;
    int width = 0;
    int height = 0;
};
class DesktopThumbnailers;
// A JPEG of at most `size` pixels a side of the open file named `name`; none for content that does not
// match its name, a decoding failure, or a JPEG that stays above 1,800,000 bytes at every quality.
// Pictures, videos and PDFs are drawn here. Any other regular file is drawn by the desktop's thumbnailer
// for the type its name gives (when `thumbnailers` are given and may run their tools, and the file's first
// bytes are of that type or of one it is a kind of); failing that, a text file becomes a page of its first
// lines, drawn dark on white, three quarters as wide as high, when the program has a GUI application whose
// fonts it can draw with.
std::optional<PreviewImage> renderPreviewImage(int fd, std::string_view name, int size, const DesktopThumbnailers* thumbnailers);

// Whether a name's type is read as text for a preview.
bool isTextPreviewName(std::string_view name);

}  // namespace velkora
