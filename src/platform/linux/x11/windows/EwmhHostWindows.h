#pragma once
// This computer's windows through the window manager's EWMH lists on one X connection of its own, opened
// at the first call and again after the server went away; their frames with the RandR monitors, the work
// area and the programs' size hints. Calls from several threads take turns.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop/HostWindowFrames.h"
#include "platform/desktop/HostWindows.h"
#include "platform/linux/x11/windows/X11WindowReads.h"

namespace velkora {

class EwmhProperties;
class XServerConnection;

class EwmhHostWindows final : public HostWindows, public HostWindowFrames {
public:
    // `display` empty: $DISPLAY.
    explicit EwmhHostWindows(std::string display);
    ~EwmhHostWindows() override;

    std::optional<std::vector<ListedWindow>> stacking() override;
    std::optional<ListedWindow> describe(uint32_t window) override;
    std::optional<uint32_t> activeWindow() override;
    bool showAgain(uint32_t window) override;
    bool activate(uint32_t window) override;
    CloseAsk askToClose(uint32_t window) override;
    bool minimise(uint32_t window) override;
    std::optional<WindowIconImage> icon(uint32_t window, int side) override;

    std::vector<FrameScreen> screens() override;
    std::optional<WindowSizing> sizing(uint32_t window) override;
    bool requestFrame(uint32_t window, const PixelRect& frame, const WindowSizing& sizing) override;

private:
    // Under lock_: the open connection, or false.
    bool connected();

    const std::string display_;
    std::mutex lock_;
    std::shared_ptr<XServerConnection> connection_;
    std::unique_ptr<EwmhProperties> ewmh_;
    ListingAtoms atoms_;
};

}  // namespace velkora
