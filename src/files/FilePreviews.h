#pragma once
// What a preview or thumbnail of a file shows: the start of a text file as text, or a picture (a still
// image, a video's first frame, a PDF's first page) as a JPEG that fits a square. Everything is read from
// a descriptor the caller opened and checked, and only when the name's extension and the bytes agree on
// the type: a picture is decoded under an allocation limit, a video probed within fixed bounds and a page
// drawn no larger than the square, so a crafted file costs bounded memory. Any thread.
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
// A JPEG of at most `size` pixels a side of the open file named `name`; none for a type that has no
// picture here, content that does not match its name, a decoding failure, or a JPEG that stays above
// 1,800,000 bytes at every quality.
std::optional<PreviewImage> renderPreviewImage(int fd, std::string_view name, int size);

// Whether a name's type is read as text for a preview.
bool isTextPreviewName(std::string_view name);

}  // namespace velkora
