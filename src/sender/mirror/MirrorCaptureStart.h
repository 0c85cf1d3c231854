#pragma once
// The capture start of a Mirror session: picks the display to mirror from the shared listing (the chosen
// one by its persistent ID, else the main display, never one of this program's own virtual displays), waits until the listing shows it, prepares the start
// on the session's queue, starts the stream under the session's ticket and announces the committed
// capture. Each step that touches the session runs on its queue through the session's capture-start host;
// a start that lost its session, its admission or a race against a newer start ends with a cancellation.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/displays/DisplayGeometry.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class UserDefaults;
struct MirrorDisplayCandidate;

class MirrorCaptureStart : public std::enable_shared_from_this<MirrorCaptureStart> {
public:
    using Done = std::function<void(Status)>;
    using LogLine = std::function<void(std::string_view)>;
    static constexpr Duration kListingLimit = std::chrono::seconds(10);

    // Held by a shared pointer: a start in progress keeps it.
    // `waits` runs the listing waits; `content` is the program's one listing.
    MirrorCaptureStart(ShareableContent& content, Scheduler& waits, const UserDefaults& defaults,
                       std::optional<std::string> mirrorDisplayUUID, LogLine log);

    // This program's own virtual displays, which are never mirrored; set once, before the first start.
    void excludeDisplays(std::function<std::set<DisplayID>()> ownDisplays) { ownDisplays_ = std::move(ownDisplays); }

    // Starts the capture for the admitted session `generation`, as the mode start of `claim` when it is
    // one; `done` runs once on the session's queue.
    void start(CaptureStartHost::Reach session, std::shared_ptr<Scheduler> queue, uint64_t generation, Done done,
               std::optional<uint64_t> claim = std::nullopt);

    // Captures again the display `previous` the session showed while the listing (at most 2 s old) still
    // shows it, else the first display that is not one of this program's own (logging that the old one is
    // gone), for whichever connection is current; code 1 when nothing can be mirrored. `done` runs once on
    // the session's queue.
    void reattach(CaptureStartHost::Reach session, std::shared_ptr<Scheduler> queue, DisplayID previous, Done done);

    // The ratio of device pixels to the window system's pixels of the monitor with that name (1 when
    // unknown); called on the listing's thread.
    using ScreenRatio = std::function<double(const std::string& monitorName)>;

    // The listed displays that can be mirrored, main display first, each with its size in pixels and in
    // the window system's pixels (pixels over `ratioOf`, none: the same); `done` runs once, on any thread.
    static void listCandidates(ShareableContent& content, ScreenRatio ratioOf,
                               std::function<void(std::vector<MirrorDisplayCandidate>)> done);

private:
    // Captures the listed `display` on the session's queue: its input, its size under the device's decode
    // ceiling and the selection lines, then the start itself.
    void capture(CaptureStartHost::Reach session, Scheduler& queue, MonitorDescription display,
                 std::optional<uint64_t> generation, Done finish, std::optional<uint64_t> claim = std::nullopt);
    std::set<DisplayID> ownDisplays() const { return ownDisplays_ ? ownDisplays_() : std::set<DisplayID>{}; }

    ShareableContent& content_;
    Scheduler& waits_;
    const UserDefaults& defaults_;
    std::optional<std::string> mirrorDisplayUUID_;
    LogLine log_;
    std::function<std::set<DisplayID>()> ownDisplays_;
};

}  // namespace velkora
