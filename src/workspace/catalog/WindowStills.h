#pragma once
// The pictures of a window browser: stills of this computer's windows ("windowThumbnail") and of its
// monitors, one of them possibly in detail ("displayThumbnail"), as the device's "windowThumbnailRequest"
// asks. Fresh window stills come from memory; the others are taken one window after another, at most two
// under way, from the window's live tile picture when the engine has one, else from the window's own
// pixels; a capture that fails falls back to the window's last still, marked stale. Captures keep the
// pace `ThumbnailScheduler` sets, however often the device asks: a window asked for again within a
// second of its last capture gets its last still (stale once it is no longer fresh), or nothing when
// there is none as wide, and captures beyond the pace wait for their turn. The stills kept are bounded
// (160 and 8 MiB) and let go when the browser stops. Monitor stills are
// taken in one run at a time, at least 2 s apart, each composed without this program's windows and the
// privacy shield's (a monitor whose windows cannot be listed is skipped), and none while the shield asks
// the owner to authenticate. The still authority (whether stills may be made, and a generation that
// every still under way must still match when delivered) is set from any thread; everything else runs
// on the browser's queue.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/ShareableContentSource.h"
#include "platform/capture/StillCapture.h"
#include "wire/TrackpadLayout.h"
#include "workspace/catalog/DisplayCatalog.h"
#include "workspace/stills/StillImages.h"
#include "workspace/catalog/ThumbnailScheduler.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/catalog/WindowBrowserService.h"

namespace velkora {

// What one "windowThumbnailRequest" asks for, as read from the device.
struct StillRequest {
    std::vector<uint32_t> windowIDs;  // the first 48
    int width = 240;                  // 64 to 640
    std::vector<uint32_t> displayIDs;
    std::optional<OverviewDisplayDetailRequest> detail;

    static constexpr size_t kMaxWindows = 48;
    static constexpr int kDefaultWidth = 240, kMinWidth = 64, kMaxWidth = 640;
    // Never refuses: a key that is absent or of another type reads as its default.
    static StillRequest read(const nlohmann::json& message);
};

class WindowStills : public std::enable_shared_from_this<WindowStills> {
public:
    using Lister = std::function<void(std::function<void(Result<ShareableContentSnapshot>)> done)>;
    struct Services {
        std::shared_ptr<Scheduler> queue;  // the browser's
        std::shared_ptr<StillCapture> capture;  // none: no stills are taken
        Lister list;                            // this computer's windows, to leave this program's out
        pid_t ownPid = 0;
        std::function<std::vector<uint32_t>()> shieldWindows;  // any thread; empty: none
        std::function<bool()> ownerCheckInProgress;              // any thread; empty: never
        std::function<void(std::string_view)> log;               // any thread
    };
    using Send = std::function<void(const nlohmann::ordered_json& message)>;
    using LiveFrames = WindowBrowserService::LiveFrameSource;

    static constexpr size_t kMaxInFlight = 2;
    static constexpr size_t kMaxStills = 160;
    static constexpr size_t kMaxStillBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxDisplays = 8;
    static constexpr double kDisplaySpacing = 2.0;
    static constexpr int kUnknownWidth = 320;

    // `allowed`: the authority starts active (false for a browser that never makes stills).
    static std::shared_ptr<WindowStills> make(bool allowed, Services services, Send send);

    // Switches the authority on or off at once, on the calling thread; a change bumps its generation.
    // True when it changed.
    bool setAuthority(bool on);

    // On the browser's queue.
    void setSnapshot(const WindowCatalogSnapshot& snapshot) { snapshot_ = snapshot; }
    void setDisplays(std::vector<DisplayCatalogEntry> displays) { displays_ = std::move(displays); }
    void setLiveFrames(LiveFrames frames) { liveFrames_ = std::move(frames); }
    void handle(const StillRequest& request);
    // For good: stills under way end without an answer and the stored stills go. The authority is
    // revoked at once; call `setAuthority(false)` first from another thread.
    void stop();

private:
    struct Authority {
        std::mutex lock;
        bool active = false;
        uint64_t generation = 0;
    };
    // The authority's generation while it is active.
    static std::optional<uint64_t> current(Authority& authority);

    WindowStills(bool allowed, Services services, Send send);
    double now() const { return services_.queue->uptimeSeconds(); }
    void log(const std::string& line) const;
    void sendWindowThumbnails(const std::vector<uint32_t>& ids, int width);
    // Sends the kept still of `id` unless it went out less than a second ago.
    void sendKeptStill(uint32_t id, uint64_t generation, bool stale);
    void keepStill(uint32_t id, std::vector<uint8_t> bytes);
    void pump();
    // Pumps again when the pace lets the next capture start.
    void pumpLater();
    void captureWindow(uint64_t generation, const WindowCatalogEntry& entry, int width);
    void finishWindow(uint64_t generation, const WindowCatalogEntry& entry, std::optional<std::vector<uint8_t>> bytes, int width);
    void requestDisplayStills(std::vector<uint32_t> ids, int width, std::optional<OverviewDisplayDetailRequest> detail);

    struct DisplayRun;
    static void runDisplay(std::shared_ptr<DisplayRun> run, size_t index);
    static void endDisplayRun(const std::shared_ptr<DisplayRun>& run);
    void sendDisplayThumbnail(uint64_t generation, uint32_t displayID, const std::vector<uint8_t>& bytes,
                              const std::optional<OverviewDisplayDetailRequest>& detail);

    Services services_;
    Send send_;
    std::shared_ptr<Authority> authority_ = std::make_shared<Authority>();
    // On the queue.
    bool stopped_ = false;
    std::optional<WindowCatalogSnapshot> snapshot_;
    std::vector<DisplayCatalogEntry> displays_;
    LiveFrames liveFrames_;
    ThumbnailScheduler scheduler_;
    std::map<uint32_t, std::vector<uint8_t>> stills_;
    size_t stillBytes_ = 0;  // of every still in `stills_`
    std::map<uint32_t, int> captureWidth_;
    Timer pumpTimer_;
    size_t inFlight_ = 0;
    bool displayStillsBusy_ = false;
    std::optional<double> lastDisplayStillsAt_;
};

}  // namespace velkora
