#include "workspace/client/pictures/TileBackdrops.h"

#include <nlohmann/json.hpp>

namespace velkora {

std::optional<int64_t> TileBackdrops::ask(const std::string& tile, double now) {
    auto last = askedAt_.find(tile);
    if (last != askedAt_.end() && now - last->second < kAskInterval) return std::nullopt;
    askedAt_[tile] = now;
    request_ = request_ < kLastRequestNumber ? request_ + 1 : 1;
    return request_;
}

nlohmann::ordered_json TileBackdrops::requestMessage(const std::string& tile, int64_t request) {
    return {{"type", "workspaceBackdropRequest"}, {"tile", tile}, {"max", kAskedSide}, {"req", request}};
}

std::optional<double> TileBackdrops::askedAt(const std::string& tile) const {
    auto found = askedAt_.find(tile);
    if (found == askedAt_.end()) return std::nullopt;
    return found->second;
}

void TileBackdrops::store(const std::string& tile, TileBackdrop backdrop) { backdrops_[tile] = std::move(backdrop); }

const TileBackdrop* TileBackdrops::showing(const std::string& tile, uint32_t windowID) const {
    auto found = backdrops_.find(tile);
    if (found == backdrops_.end() || found->second.windowID != windowID) return nullptr;
    return &found->second;
}

void TileBackdrops::keepOnly(const std::function<bool(const std::string& tile)>& keep) {
    std::erase_if(backdrops_, [&](const auto& entry) { return !keep(entry.first); });
    std::erase_if(askedAt_, [&](const auto& entry) { return !keep(entry.first); });
}

void TileBackdrops::forget(const std::string& tile) {
    backdrops_.erase(tile);
    askedAt_.erase(tile);
}

void TileBackdrops::clear() {
    backdrops_.clear();
    askedAt_.clear();
}

}  // namespace velkora
