#pragma once
// Whose sound a Window-mode workspace streams: the programs whose windows it shows (by process ID), or
// everything the computer plays.
#include <cstdint>
#include <optional>
#include <set>

namespace velkora {

struct WindowAudioSources {
    std::optional<std::set<int32_t>> apps;  // none: everything
    static WindowAudioSources everything() { return {}; }
    static WindowAudioSources only(std::set<int32_t> processes) { return {std::move(processes)}; }
    bool operator==(const WindowAudioSources&) const = default;
};

}  // namespace velkora
