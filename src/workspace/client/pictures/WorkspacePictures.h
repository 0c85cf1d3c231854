#pragma once
// The pictures the receiver's workspace holds of the sender: stills of its windows and displays and
// the icons of its apps. It asks for them in one "windowThumbnailRequest" only while a panel shows them
// and never faster than its planners allow, retries icons that do not come, decodes each answer once to a
// bounded size, and keeps bounded stores (72 window stills, 400 icons, one still per listed display).
// Main actor only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "workspace/client/pictures/PictureRequestPlanners.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/pictures/PictureDecoding.h"

namespace velkora {

class WorkspacePictures {
public:
    static constexpr int kStillLimit = 560;     // longest side of a decoded window or display still
    static constexpr int kIconLimit = 96;
    static constexpr int kSmallStill = 320;     // the still asked for by the picker, the rail and the launcher
    static constexpr int kLargeStill = 560;     // by the stage peek and the display overview
    static constexpr size_t kMostThumbnails = 72;
    static constexpr size_t kMostIcons = 400;
    static constexpr double kLeastRetryDelay = 0.5;

    // Which panels are on screen.
    struct Panels {
        bool overview = false;
        bool rail = false;
        bool stagePeek = false;
        bool launchpad = false;
        bool displayOverview = false;
        bool any() const { return overview || rail || stagePeek || launchpad || displayOverview; }
    };

    explicit WorkspacePictures(Scheduler& main);
    ~WorkspacePictures();
    WorkspacePictures(const WorkspacePictures&) = delete;
    WorkspacePictures& operator=(const WorkspacePictures&) = delete;

    // False when the message was not sent.
    std::function<bool(const nlohmann::ordered_json&)> send = [](const nlohmann::ordered_json&) { return false; };
    // Seconds of the wall clock, which the planners' waits are measured on.
    std::function<double()> wallClock;

    // Asks for the stills of the catalog's windows, the icons of its windows' and apps' bundles and, for
    // the picker, the stage peek and the display overview, the stills of its displays (not this
    // program's own virtual ones); nothing while no panel is open.
    void requestThumbnails(const WorkspaceCatalogMessage& catalog, const Panels& panels);
    // Asks for large stills of the listed windows that tucked floats show (`tucked`, in float order) while
    // nothing else pictures them, each at most once in 5 s.
    void requestTuckedFloatStills(const WorkspaceCatalogMessage& catalog, const std::vector<uint32_t>& tucked);
    // The windows whose stills the picker shows first: they are never the ones dropped to make room.
    void setThumbnailPriority(std::vector<uint32_t> windows) { thumbnailPriority_ = std::move(windows); }
    // Asks for the icons of `bundles` the icon planner allows now.
    void requestIcons(const std::vector<std::string>& bundles);
    // Arranges one later retry of the icons that have not come; at most one is pending.
    void scheduleIconRetry();

    // The answers. A still or icon is decoded here; one that does not decode counts as refused.
    void applyThumbnail(uint32_t windowID, const std::optional<std::vector<uint8_t>>& data, bool stale);
    // `shown`: bundles whose windows the layout shows, whose icons are kept before any other.
    void applyIcon(const std::string& bundleID, const std::vector<uint8_t>& data, const std::set<std::string>& shown);
    // Kept only for a display the catalog lists (its first 8).
    void applyDisplayThumbnail(uint32_t displayID, const std::vector<uint8_t>& data, const std::vector<CatalogDisplayItem>& listed);
    // A new catalog: the stills of displays it no longer lists go.
    void keepDisplayStillsOf(const std::vector<CatalogDisplayItem>& listed);

    // A new connection asks for icons afresh.
    void resetIconPlanner();
    // The end of a session: fresh planners, no retry pending; the pictures stay.
    void endSession();
    // The sender locked: its stills go (its icons stay).
    void forgetStills();
    // Another sender: nothing of the last one stays.
    void forgetSender();

    const std::map<uint32_t, SharedPicture>& thumbnails() const { return thumbnails_; }
    const std::set<uint32_t>& staleThumbnails() const { return staleThumbnails_; }
    const std::set<uint32_t>& unavailableThumbnails() const { return unavailableThumbnails_; }
    const std::map<std::string, SharedPicture>& icons() const { return icons_; }
    const std::map<uint32_t, SharedPicture>& displayThumbnails() const { return displayThumbnails_; }
    bool hasIcon(const std::string& bundleID) const { return icons_.contains(bundleID); }
    bool iconRetryPending() const { return bool(iconRetry_); }

private:
    double now() const;
    bool sendRequest(const std::vector<uint32_t>& ids, int max, const std::vector<std::string>& icons,
                     const std::vector<uint32_t>& displays);
    void retryIcons();

    Scheduler& main_;
    ThumbnailRequestPlanner planner_;
    AppIconRequestPlanner iconPlanner_;
    Timer iconRetry_;
    std::map<uint32_t, SharedPicture> thumbnails_;
    std::map<uint32_t, double> thumbAge_;
    std::vector<uint32_t> thumbnailPriority_;
    std::map<uint32_t, double> tuckedStillAskedAt_;
    std::set<uint32_t> staleThumbnails_;
    std::set<uint32_t> unavailableThumbnails_;
    std::map<std::string, SharedPicture> icons_;
    std::vector<std::string> iconArrival_;  // oldest first
    std::map<uint32_t, SharedPicture> displayThumbnails_;
    std::shared_ptr<WorkspacePictures*> self_ = std::make_shared<WorkspacePictures*>(this);
};

}  // namespace velkora
