#pragma once
// The stills of the tiles' windows that the sender sends as backdrops ("workspaceBackdropRequest" out,
// "workspaceBackdrop" in): when each tile was last asked for one (at most once a second), the number of
// the last request, and the newest still of each tile with the window it shows and when it came. Stills
// are kept only for the tiles the caller keeps, so a peer naming made-up tiles fills nothing. Main actor
// only.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "workspace/pictures/PictureDecoding.h"

namespace velkora {

struct TileBackdrop {
    uint32_t windowID = 0;  // the sender's window the still shows
    SharedPicture image;
    bool stale = false;      // as the sender marked it
    double receivedAt = 0;   // seconds on the model's clock
};

class TileBackdrops {
public:
    static constexpr double kAskInterval = 1.0;
    static constexpr double kFreshFor = 6.0;
    static constexpr int kAskedSide = 1280;    // "max" of the request, in pixels
    static constexpr int kDecodeLimit = 1600;  // longest side of a decoded still
    static constexpr int64_t kLastRequestNumber = 1'000'000;

    // The number of a new request for a still of `tile` at `now`, which counts as asked from then on;
    // none while the last ask for the tile is less than a second old. Numbers go from 1 to a million,
    // then start again.
    std::optional<int64_t> ask(const std::string& tile, double now);
    // {"type":"workspaceBackdropRequest","tile":tile,"max":1280,"req":request}.
    static nlohmann::ordered_json requestMessage(const std::string& tile, int64_t request);
    std::optional<double> askedAt(const std::string& tile) const;
    void store(const std::string& tile, TileBackdrop backdrop);
    // The tile's still while it shows `windowID`.
    const TileBackdrop* showing(const std::string& tile, uint32_t windowID) const;
    // Less than six seconds old at `now`.
    static bool isFresh(const TileBackdrop& backdrop, double now) { return now - backdrop.receivedAt < kFreshFor; }
    // Stills and ask times of the tiles `keep` says no to go.
    void keepOnly(const std::function<bool(const std::string& tile)>& keep);
    void forget(const std::string& tile);
    // Stills and ask times go; the request numbers go on.
    void clear();
    size_t size() const { return backdrops_.size(); }

private:
    std::map<std::string, TileBackdrop> backdrops_;
    std::map<std::string, double> askedAt_;
    int64_t request_ = 0;
};

}  // namespace velkora
