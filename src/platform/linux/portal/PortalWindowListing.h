#pragma once
// The window listing of one device on a desktop that lists its windows to nobody, reached through the
// desktop portal: as its windows those the owner shares with this device (PortalWindowShares: the first
// listing asks the owner, or takes the device's kept grant; later ones list the live share), and of the
// displays as the desktop's own listing gives them only those whose monitor the owner shares with it.
// Each window is shown on screen, at its size, at the top left of the desktop's first display, since the
// portal tells no place, and as the application its grant names, else as an application of its own named
// as the window is. The windows the owner stopped sharing are listed apart as no longer shared. The
// share is asked for on the listing's own queue, so a listing that waits for the owner's choice holds up
// nobody else; `stop` cuts that wait short, and any later listing's. The device's share lives while any
// of its listings does not stop (its catalog, a peek's), and ends with the last.
//
// The device may ask for more (`shareMore`, on the same queue): the owner's chooser opens again, offering
// monitors beside windows, and what the owner chooses joins the share beside what it held.
//
// Failures say why: a portal without window sources fails as every Wayland listing without per-window
// capture does (kWindowModeNeedsX11, ENOTSUP), so the device says so and offers Mirror; the owner's
// refusal with EPERM; a choice cut short with ECANCELED; an answer that never came with ETIMEDOUT; any
// other failure with EIO.
#include <memory>
#include <string>

#include "platform/capture/ShareableContentSource.h"
#include "platform/capture/WindowSharing.h"

namespace velkora {

class PortalWindowShares;
class SerialQueue;
namespace platform::linux_bus {
class PortalCancellation;
}

class PortalWindowListing final : public ShareableContentSource, public WindowSharing {
public:
    // `displays` lists this desktop's monitors; `deviceID` keeps the device's grant, `deviceName` tells
    // the owner which device asks.
    PortalWindowListing(std::shared_ptr<PortalWindowShares> shares, std::shared_ptr<ShareableContentSource> displays,
                        std::string deviceID, std::string deviceName);
    ~PortalWindowListing() override;

    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override;
    void watch(std::function<void()> onReconfigured) override;
    void stop() override;
    void shareMore(std::function<void(Result<void>)> done) override;

private:
    const std::shared_ptr<PortalWindowShares> shares_;
    const std::shared_ptr<ShareableContentSource> displays_;
    const std::string deviceID_;
    const std::string deviceName_;
    const std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation_;
    const std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<void> hold_;  // the device's share, until stopped
};

}  // namespace velkora
