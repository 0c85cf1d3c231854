#pragma once
// Window-mode sound narrowed to the workspace's programs: whenever the workspace's sound sources change
// while a Window-mode capture is committed, a narrowing replaces what the carrier stream records. It
// looks up the carrier display in the capture listing (a listing at most 2 s old, else a new one within
// 30 s) and, for chosen programs, which of them play sound now; then, only if it is still the newest
// narrowing for that very stream with no start in flight, applies it and logs "workspace audio: " with
// "everything", "<n> app(s)" or "everything (apps not found)". A refused narrowing falls back to
// everything, so the device hears too much rather than nothing. A listing that fails, or a carrier that
// is not listed, changes nothing and logs nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/WindowAudioSources.h"

namespace velkora {

class SenderSession;
class CaptureStream;

// What a narrowing applies to the stream (none: everything) and how the log names it.
struct WindowAudioChoice {
    std::optional<std::set<int32_t>> processes;
    std::string description;
    bool operator==(const WindowAudioChoice&) const = default;
};

// `playing` lists the processes that play sound now. Pure.
WindowAudioChoice chooseWindowAudio(const WindowAudioSources& sources, const std::vector<int32_t>& playing);

// The session's record: the latest sources and the generation of the newest narrowing.
struct WindowAudioState {
    std::optional<WindowAudioSources> sources;
    uint64_t generation = 0;
};

class SessionWindowAudio {
public:
    // Keeps newly given `sources`, then narrows when the session is in Window mode with sources known and
    // a committed capture stream. On the session's queue.
    static void refresh(SenderSession& session, std::optional<WindowAudioSources> sources);
    // The narrowing `generation` is the newest and `stream` is still the session's committed stream. On the
    // session's queue.
    static bool isCurrent(const SenderSession& session, uint64_t generation, const std::shared_ptr<CaptureStream>& stream);
};

}  // namespace velkora
