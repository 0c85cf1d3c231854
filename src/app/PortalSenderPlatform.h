#pragma once
// The sender platform of a Wayland desktop reached through the desktop portal: screen capture and the
// device's input through one portal session per capture (the owner asked once per display choice, the
// grant kept in the settings store), the portal's stream as the one display (and a virtual monitor of the
// portal for Extend, where it offers one), sound through PulseAudio, screen lock and sleep holds through
// logind. The desktop's own windows, monitor layout and display power are not reachable this way and are
// left empty. Built once by the program.
#include <functional>
#include <memory>

#include "displays/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "platform/AudioApplications.h"
#include "platform/CapturePermissions.h"
#include "platform/PointerScreen.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenLocker.h"
#include "platform/VirtualMonitors.h"
#include "sender/SenderPlatform.h"
#include "sender/ShareableContent.h"

namespace velkora {

class PortalGrants;
class UserDefaults;

class PortalSenderPlatform final : public SenderPlatform {
public:
    // `defaults` (which outlives the platform) keeps the owner's grants; `ownerCheckRunning` and `penClicks` as for the X11 platform.
    static std::shared_ptr<PortalSenderPlatform> open(UserDefaults* defaults,
                                                      std::function<bool()> ownerCheckRunning,
                                                      DoubleClickLimits penClicks = {});

    std::shared_ptr<ScreenCaptureService> screenCapture() const override { return screenCapture_; }
    std::shared_ptr<ShareableContent> content() const override { return content_; }
    std::shared_ptr<SerialQueue> listingQueue() const override { return listingQueue_; }
    MirrorCandidateListing mirrorCandidates() const override;
    std::shared_ptr<PointerScreen> pointerScreen() const override { return pointerScreen_; }
    std::shared_ptr<CursorImageSource> cursorImages() const override { return nullptr; }
    DeviceInputInjectorFactory inputInjectors() const override { return injectors_; }
    TextCaretFollowerFactory textCaretFollowers() const override { return {}; }
    std::shared_ptr<SmartTouchClassifier> smartTouch() const override { return nullptr; }
    std::shared_ptr<SystemGestures> systemGestures() const override { return nullptr; }
    std::shared_ptr<platform::ScreenLocker> screenLocker() const override { return screenLocker_; }
    CapturePermissions* permissions() const override { return permissions_.get(); }
    std::shared_ptr<DisplayConfiguration> displayConfiguration() const override { return nullptr; }
    VirtualDisplay::Services virtualDisplays() const override;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const override { return virtualDisplayRegistry_; }
    std::shared_ptr<DisplayPower> displayPower() const override { return nullptr; }
    std::shared_ptr<AudioApplications> audioApplications() const override { return audioApplications_; }
    std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const override;

private:
    PortalSenderPlatform() = default;

    std::shared_ptr<PortalGrants> grants_;
    std::shared_ptr<ScreenCaptureService> screenCapture_;
    std::shared_ptr<SerialQueue> listingQueue_;
    std::shared_ptr<ShareableContent> content_;
    std::shared_ptr<PointerScreen> pointerScreen_;
    std::shared_ptr<platform::ScreenLocker> screenLocker_;  // none without logind
    std::shared_ptr<AudioApplications> audioApplications_;
    std::shared_ptr<CapturePermissions> permissions_;
    DeviceInputInjectorFactory injectors_;
    std::shared_ptr<VirtualMonitorFactory> virtualMonitors_;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry_;
    std::shared_ptr<SerialQueue> virtualDisplayQueue_;
};

}  // namespace velkora
