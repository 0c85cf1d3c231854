#pragma once
// The sender platform of a GNOME Wayland desktop: monitors listed and arranged through the compositor's
// display configuration, captured through its screen cast and PipeWire, Extend's displays made as the
// screen cast's virtual monitors; screen lock and sleep holds through logind; input through its
// remote-desktop service. Window mode is refused (its listing fails), pointer pictures and the other
// X-only services are left empty (a session goes without them). Built once by the program and shared by
// every sender session.
#include <functional>
#include <memory>

#include "displays/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "platform/CapturePermissions.h"
#include "platform/DisplayConfiguration.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenLocker.h"
#include "platform/VirtualMonitors.h"
#include "sender/SenderPlatform.h"
#include "sender/ShareableContent.h"

namespace velkora {

class MutterSenderPlatform final : public SenderPlatform {
public:
    // `ownerCheckRunning` tells the input posting whether the privacy shield asks for the owner's password
    // right now; `penClicks` when pen taps make a double click.
    static std::shared_ptr<MutterSenderPlatform> open(std::function<bool()> ownerCheckRunning,
                                                      DoubleClickLimits penClicks = {});

    std::shared_ptr<ScreenCaptureService> screenCapture() const override { return screenCapture_; }
    std::shared_ptr<ShareableContent> content() const override { return content_; }
    std::shared_ptr<SerialQueue> listingQueue() const override { return listingQueue_; }
    MirrorCandidateListing mirrorCandidates() const override;
    std::shared_ptr<ShareableContent> windowContent() const override { return windowContent_; }
    std::shared_ptr<PointerScreen> pointerScreen() const override { return pointerScreen_; }
    std::shared_ptr<CursorImageSource> cursorImages() const override { return nullptr; }
    DeviceInputInjectorFactory inputInjectors() const override { return injectors_; }
    TextCaretFollowerFactory textCaretFollowers() const override { return {}; }
    std::shared_ptr<SmartTouchClassifier> smartTouch() const override { return nullptr; }
    std::shared_ptr<SystemGestures> systemGestures() const override { return nullptr; }
    std::shared_ptr<platform::ScreenLocker> screenLocker() const override { return screenLocker_; }
    CapturePermissions* permissions() const override { return permissions_.get(); }
    std::shared_ptr<DisplayConfiguration> displayConfiguration() const override { return displayConfiguration_; }
    VirtualDisplay::Services virtualDisplays() const override;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const override { return virtualDisplayRegistry_; }
    std::shared_ptr<DisplayPower> displayPower() const override { return nullptr; }
    std::shared_ptr<AudioApplications> audioApplications() const override { return nullptr; }
    std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const override;

private:
    MutterSenderPlatform() = default;

    std::shared_ptr<ScreenCaptureService> screenCapture_;
    std::shared_ptr<SerialQueue> listingQueue_;
    std::shared_ptr<ShareableContent> content_;
    std::shared_ptr<ShareableContent> windowContent_;  // refuses: per-window capture needs an X11 session
    std::shared_ptr<PointerScreen> pointerScreen_;
    DeviceInputInjectorFactory injectors_;  // each injector posts through a remote-desktop session of its own
    std::shared_ptr<platform::ScreenLocker> screenLocker_;  // none without logind
    std::shared_ptr<CapturePermissions> permissions_;
    std::shared_ptr<DisplayConfiguration> displayConfiguration_;
    std::shared_ptr<VirtualMonitorFactory> virtualMonitors_;  // through the compositor's screen cast
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry_;
    std::shared_ptr<SerialQueue> virtualDisplayQueue_;
};

}  // namespace velkora
