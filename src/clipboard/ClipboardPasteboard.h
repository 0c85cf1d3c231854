#pragma once
// This computer's clipboard as the hub sees it: a change count and, on request, what the clipboard holds
// now in the kinds clipboard sync knows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/ClipRecords.h"

namespace velkora {

// The format the hub marks its own writes with, so it never offers them back.
inline constexpr std::string_view kOwnClipboardFormat = "app.radevirozez.clip";

struct ClipboardContents {
    // Every format the clipboard offers (MIME types and other targets), for the private and own markers.
    std::vector<std::string> formats;
    std::optional<std::string> text;  // UTF-8
    std::optional<std::string> url;   // a link that is not a file
    std::optional<std::vector<uint8_t>> html, rtf, png, jpeg;
    // A picture in another format, turned into PNG; tried only without png and jpeg.
    std::optional<std::vector<uint8_t>> convertedPng;
    std::vector<std::filesystem::path> files;  // copied files and folders
};

// What the hub puts on the clipboard: a device's copy.
struct ClipboardWrite {
    std::optional<std::string> text, url;
    std::optional<std::vector<uint8_t>> html, rtf, png, jpeg;
    std::vector<std::filesystem::path> files;
    // Written under kOwnClipboardFormat, so the hub knows its own write.
    std::optional<std::string> marker;

    // The clipboard holds one item: the first representation of each kind is kept.
    void add(ClipKind kind, const std::vector<uint8_t>& bytes) {
        auto keep = [](auto& slot, auto value) {
            if (!slot) slot = std::move(value);
        };
        switch (kind) {
            case ClipKind::text: keep(text, std::string(bytes.begin(), bytes.end())); break;
            case ClipKind::url: keep(url, std::string(bytes.begin(), bytes.end())); break;
            case ClipKind::html: keep(html, bytes); break;
            case ClipKind::rtf: keep(rtf, bytes); break;
            case ClipKind::png: keep(png, bytes); break;
            case ClipKind::jpeg: keep(jpeg, bytes); break;
        }
    }
};

class ClipboardPasteboard {
public:
    virtual ~ClipboardPasteboard() = default;
    // Rises with every change of the clipboard's contents.
    virtual int64_t changeCount() const = 0;
    // Whether this program may read the clipboard: "default", "ask", "allowed" or "denied".
    virtual std::string readAccess() const { return "allowed"; }
    virtual ClipboardContents read() const { return {}; }
    // Replaces the clipboard's contents; the change count rises.
    virtual void write(const ClipboardWrite& contents) {}
};

}  // namespace velkora
