#pragma once
// The lines of a program's log that name another system's parts where this system's own belong: that
// system's APIs (CGDisplay…, SCStream…, VTCompressionSession…, kCG…), its services, apps and settings
// (Keychain, Finder, Dock, Spotlight, launchd, pmset, System Settings, Screen Recording) and its words for
// the computer ("Mac", "Retina"). Words are matched whole, so the wire's own names that hold such a word
// inside a longer one ("lockMac", "toMac", "showOnMac", "macLockState") are not flagged; API names by their
// prefix, at a word's start or at a hump of a longer name (resolvedCGDisplayID). Nothing inside a JSON
// message the line quotes is flagged (a hello's device kind "Mac" is the wire's).
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::testing {

namespace foreignparts {

// How an entry of the table meets a line: a whole word (or words), a name that starts with it, or an API
// name: the prefix, then an upper-case letter and two lower-case ones (CGDisplayBounds, CMTime; not
// CGroup), at a word's start or after a lower-case letter inside one.
enum class Match { word, start, api };
struct Entry {
    std::string_view text;
    Match match;
};

inline constexpr std::array kEntries{
    // Words for the computer and its screen.
    Entry{"Mac", Match::word}, Entry{"Macs", Match::word}, Entry{"macOS", Match::word}, Entry{"OS X", Match::word},
    Entry{"MacBook", Match::start}, Entry{"iMac", Match::word}, Entry{"Retina", Match::word},
    // Services, apps and settings.
    Entry{"Keychain", Match::word}, Entry{"Finder", Match::word}, Entry{"Dock", Match::word},
    Entry{"Spotlight", Match::word}, Entry{"launchd", Match::word}, Entry{"pmset", Match::word},
    Entry{"caffeinate", Match::word}, Entry{"Bonjour", Match::word}, Entry{"WindowServer", Match::word},
    Entry{"Mission Control", Match::word}, Entry{"Stage Manager", Match::word}, Entry{"System Settings", Match::word},
    Entry{"System Preferences", Match::word}, Entry{"Screen Recording", Match::word},
    Entry{"Accessibility", Match::word},
    // Frameworks and their APIs.
    Entry{"ScreenCaptureKit", Match::word}, Entry{"VideoToolbox", Match::word}, Entry{"CoreGraphics", Match::word},
    Entry{"CoreMedia", Match::word}, Entry{"CoreVideo", Match::word}, Entry{"AppKit", Match::word},
    Entry{"SwiftUI", Match::word}, Entry{"AVFoundation", Match::word}, Entry{"IOKit", Match::word},
    Entry{"IOHID", Match::start}, Entry{"IOPM", Match::start}, Entry{"IOSurface", Match::start},
    Entry{"IOService", Match::start}, Entry{"AXUIElement", Match::start}, Entry{"AXIsProcessTrusted", Match::start},
    Entry{"AVAudio", Match::start}, Entry{"AVCapture", Match::start}, Entry{"AVAsset", Match::start},
    Entry{"AVSampleBuffer", Match::start}, Entry{"kCG", Match::start}, Entry{"kVT", Match::start},
    Entry{"kCV", Match::start}, Entry{"kCM", Match::start}, Entry{"kAX", Match::start}, Entry{"kIOPM", Match::start},
    Entry{"CG", Match::api}, Entry{"NS", Match::api}, Entry{"SC", Match::api}, Entry{"VT", Match::api},
    Entry{"CV", Match::api}, Entry{"CM", Match::api}, Entry{"CF", Match::api}, Entry{"AX", Match::api},
};

inline bool wordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

inline bool meets(std::string_view line, const Entry& entry) {
    for (size_t at = line.find(entry.text); at != std::string_view::npos; at = line.find(entry.text, at + 1)) {
        const bool hump = entry.match == Match::api && at > 0 && std::islower(static_cast<unsigned char>(line[at - 1]));
        if (at > 0 && wordCharacter(line[at - 1]) && !hump) continue;
        const size_t end = at + entry.text.size();
        const bool more = end < line.size() && wordCharacter(line[end]);
        switch (entry.match) {
            case Match::word:
                if (!more) return true;
                break;
            case Match::start: return true;
            case Match::api:
                if (end + 2 < line.size() && std::isupper(static_cast<unsigned char>(line[end])) &&
                    std::islower(static_cast<unsigned char>(line[end + 1])) &&
                    std::islower(static_cast<unsigned char>(line[end + 2])))
                    return true;
                break;
        }
    }
    return false;
}

// `line` with every JSON object it quotes (from a '{' that opens a member name to its matching '}')
// blanked out.
inline std::string withoutJson(std::string_view line) {
    std::string out(line);
    for (size_t open = out.find("{\""); open != std::string::npos; open = out.find("{\"", open + 1)) {
        int depth = 0;
        bool inString = false;
        size_t close = std::string::npos;
        for (size_t i = open; i < out.size() && close == std::string::npos; ++i) {
            const char c = out[i];
            if (inString) {
                if (c == '\\') ++i;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                close = i;
            }
        }
        // A message cut off at the line's end is blanked to the end.
        const size_t end = close == std::string::npos ? out.size() : close + 1;
        out.replace(open, end - open, end - open, ' ');
    }
    return out;
}

}  // namespace foreignparts

// Whether `line` names another system's part outside the JSON it quotes.
inline bool namesForeignPart(std::string_view line) {
    const std::string prose = foreignparts::withoutJson(line);
    for (const auto& entry : foreignparts::kEntries)
        if (foreignparts::meets(prose, entry)) return true;
    return false;
}

// The lines of `log` that name another system's parts, in order.
inline std::vector<std::string> linesNamingForeignParts(std::string_view log) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = std::min(log.find('\n', start), log.size());
        const std::string_view line = log.substr(start, end - start);
        if (namesForeignPart(line)) found.emplace_back(line);
        start = end + 1;
    }
    return found;
}

}  // namespace velkora::testing
