/*
 * Decides whether a key must first raise its tile's window, and reports whose sound to stream. For
 * a matching tile, peek foretells the outcome and leaves the record alone, while consume clears
 * it, even when no raise proves needed.
 */
#include "workspace/engine/WorkspaceEngineRecords.h"

namespace velkora {

namespace {

bool focusNeedsRaise(KeyboardDecision decision) {
    return decision == KeyboardDecision::hostFocusElsewhere || decision == KeyboardDecision::otherWindowFocused;
}

}  // namespace

bool WorkspaceDeferredRaise::consume(const std::optional<std::string>& activeTile, KeyboardDecision decision) {
    if (!tile || !activeTile || *tile != *activeTile) return false;
    tile.reset();
    return focusNeedsRaise(decision);
}

KeyboardDecision WorkspaceDeferredRaise::peek(const std::optional<std::string>& activeTile,
                                              KeyboardDecision decision) const {
    if (tile && activeTile && *tile == *activeTile && focusNeedsRaise(decision)) return KeyboardDecision::deliver;
    return decision;
}

std::optional<std::set<int32_t>> audioSourcePids(const std::vector<AudioSourceTile>& tiles) {
    std::set<int32_t> pids;
    for (const auto& tile : tiles) {
        if (tile.displayID || tile.isOverview) return std::nullopt;
        if (tile.pid > 0) pids.insert(tile.pid);
    }
    // An empty set is not the same as none: without a pid above 0, update reports only an empty
    // set of processes, not everything.
    return pids;
}

void AudioSourcesReport::update(const std::vector<AudioSourceTile>& tiles) {
    const auto pids = audioSourcePids(tiles);
    const WindowAudioSources sources = pids ? WindowAudioSources::only(*pids) : WindowAudioSources::everything();
    if (last_ && *last_ == sources) return;
    // Stored before the callback runs, so last() already gives the new value inside it.
    last_ = sources;
    if (report_) report_(sources);
}

}  // namespace velkora
