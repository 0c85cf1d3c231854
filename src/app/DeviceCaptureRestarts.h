#pragma once
// The capture restarts of one device session as this program offers them: the listing wait over the
// program's one capture listing, a display capture for the session's current admitted connection, the
// Mirror capture of the display shown before while it is listed (else chosen again), and the Window-mode
// carrier started again on the main or first listed display while the session's workspace engine keeps
// running.
#include <memory>

#include "displays/virtual/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/mirror/MirrorCaptureStart.h"
#include "sender/capture/ShareableContent.h"
#include "workspace/engine/session/WindowModeStart.h"

namespace velkora {

class DisplayConfiguration;
class UserDefaults;

class DeviceCaptureRestarts final : public CaptureRestartPaths {
public:
    // `queue` is the session's; `waits` runs the listing waits.
    // `registry` holds the program's own virtual displays and `displays` reads them all (for a display
    // never listed); `window` is what a Window-mode start uses.
    DeviceCaptureRestarts(std::shared_ptr<MirrorCaptureStart> mirror, std::shared_ptr<ShareableContent> content,
                          std::shared_ptr<Scheduler> waits, std::shared_ptr<Scheduler> queue, UserDefaults& defaults,
                          std::shared_ptr<VirtualDisplayRegistry> registry, std::shared_ptr<DisplayConfiguration> displays,
                          WindowModeStart::Services window)
        : mirror_(std::move(mirror)), content_(std::move(content)), waits_(std::move(waits)), queue_(std::move(queue)),
          defaults_(defaults), registry_(std::move(registry)), displays_(std::move(displays)), window_(std::move(window)) {}
    // The session's Window-mode side, whose carrier is restarted here; set once, right after the session
    // is made. Until then (and once the session is gone) a reattach ends cancelled.
    void attach(WindowModeStart::Reach session) { windowSession_ = std::move(session); }

    void waitForDisplayListed(ListingWait wait, Done done) override;
    void startDisplayCapture(CaptureStartHost& host, uint32_t displayID, int pixelsWide, int pixelsHigh,
                             std::optional<uint64_t> expectedGeneration, Done done) override;
    void listDisplays(std::function<void(Listing)> done) override;
    void restartMirror(CaptureStartHost& host, std::optional<uint32_t> preferred, Done done) override;
    void reattachWindowCarrier(CaptureStartHost& host, Done done) override;

private:
    std::shared_ptr<MirrorCaptureStart> mirror_;
    std::shared_ptr<ShareableContent> content_;
    std::shared_ptr<Scheduler> waits_;
    std::shared_ptr<Scheduler> queue_;
    UserDefaults& defaults_;
    std::shared_ptr<VirtualDisplayRegistry> registry_;
    std::shared_ptr<DisplayConfiguration> displays_;
    WindowModeStart::Services window_;
    WindowModeStart::Reach windowSession_;
};

}  // namespace velkora
