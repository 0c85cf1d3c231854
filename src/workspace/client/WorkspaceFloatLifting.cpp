// The backdrops of the tiles and the floats lifted over them: asking the sender for a tile's still,
// keeping the answer while the tile still shows that window, lifting a float that is wanted lifted once
// its still is fresh, and ending a float's landing once the sender has composed its view again.
#include <nlohmann/json.hpp>

#include "workspace/client/WorkspaceListRules.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

bool showsOverview(const WorkspaceTile& tile) {
    return tile.source && tile.source->windowID == WorkspaceSource::kOverviewID;
}

}  // namespace

void WorkspaceModel::askForBackdrop(const std::string& tile) {
    if (!windowMode_) return;
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end() || !found->second.source || showsOverview(found->second)) return;
    if (auto request = backdrops_.ask(tile, now())) send(TileBackdrops::requestMessage(tile, *request));
}

const TileBackdrop* WorkspaceModel::backdrop(const std::string& tile) const {
    auto found = layout_.tiles.find(tile);
    if (found == layout_.tiles.end() || !found->second.source) return nullptr;
    return backdrops_.showing(tile, found->second.source->windowID);
}

bool WorkspaceModel::hasFreshBackdrop(const std::string& tile) const {
    const TileBackdrop* held = backdrop(tile);
    return held && TileBackdrops::isFresh(*held, now());
}

void WorkspaceModel::liftFloat(const std::string& tile) {
    if (!isFloatingTile(tile, layout_.floats)) return;
    auto found = layout_.tiles.find(tile);
    if (found != layout_.tiles.end() && showsOverview(found->second)) return;
    liftWanted_.insert(tile);
    if (!canLiftFloats_ || liftedFloats_.count(tile) || !hasFreshBackdrop(tile)) return;
    liftedFloats_.insert(tile);
    landingFloats_.erase(tile);
    sendLayout();
    announceChange();
}

bool WorkspaceModel::isViewComposed(const std::string& tile) const {
    auto given = viewEpochs_.find(tile);
    if (given == viewEpochs_.end()) return true;
    auto composed = composedViewEpochs_.find(tile);
    return (composed == composedViewEpochs_.end() ? 0 : composed->second) >= given->second;
}

void WorkspaceModel::applyBackdrop(const WorkspaceEvent::Backdrop& event) {
    // Stills are kept only for tiles of the layout: a peer naming other tiles fills no memory.
    auto tile = layout_.tiles.find(event.tile);
    if (tile == layout_.tiles.end()) return;
    const auto& source = tile->second.source;
    const bool sameWindow = event.windowID == 0 || (source && event.windowID == source->windowID);
    if (!sameWindow) return;
    SharedPicture image = decodeThumbnailImage(event.jpeg, TileBackdrops::kDecodeLimit);
    if (!image) return;
    const double at = now();
    if (auto asked = backdrops_.askedAt(event.tile); asked && log)
        log("workspace: backdrop " + event.tile + " " + std::to_string(image->width) + "x" + std::to_string(image->height) +
            " after " + std::to_string(int64_t((at - *asked) * 1000)) + " ms");
    backdrops_.keepOnly([this](const std::string& id) { return layout_.tiles.count(id) > 0; });
    backdrops_.store(event.tile, TileBackdrop{event.windowID, std::move(image), event.stale, at});
    if (floatGesture_ == event.tile && liftWanted_.count(event.tile)) liftFloat(event.tile);
}

void WorkspaceModel::applyViewReport(const std::map<std::string, int64_t>& epochs) {
    mergeComposedViewEpochs(composedViewEpochs_, epochs);
    // Kept only for tiles of the layout: a peer naming other tiles fills no memory.
    std::erase_if(composedViewEpochs_, [this](const auto& entry) { return !layout_.tiles.count(entry.first); });
    for (const auto& [tile, began] : landingFloats_) {
        if (!epochs.count(tile) || !isViewComposed(tile)) continue;
        // A landing begun again before this runs is not cut short.
        main_.schedule(kLandingSettle, [weak = std::weak_ptr<WorkspaceModel*>(self_), tile = tile, began = began] {
            auto self = weak.lock();
            if (!self) return;
            WorkspaceModel& model = **self;
            auto found = model.landingFloats_.find(tile);
            if (found == model.landingFloats_.end() || found->second != began) return;
            model.landingFloats_.erase(found);
            model.announceChange();
        });
    }
}

}  // namespace velkora
