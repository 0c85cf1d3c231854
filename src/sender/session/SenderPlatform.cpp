#include "sender/session/SenderPlatform.h"

namespace velkora {
namespace {

class NoSenderPlatform final : public SenderPlatform {
public:
    std::shared_ptr<ScreenCaptureService> screenCapture() const override { return nullptr; }
    std::shared_ptr<ShareableContent> content() const override { return nullptr; }
    std::shared_ptr<SerialQueue> listingQueue() const override { return nullptr; }
    MirrorCandidateListing mirrorCandidates() const override { return {}; }
    std::shared_ptr<PointerScreen> pointerScreen() const override { return nullptr; }
    std::shared_ptr<CursorImageSource> cursorImages() const override { return nullptr; }
    DeviceInputInjectorFactory inputInjectors() const override { return {}; }
    TextCaretFollowerFactory textCaretFollowers() const override { return {}; }
    std::shared_ptr<SmartTouchClassifier> smartTouch() const override { return nullptr; }
    std::shared_ptr<SystemGestures> systemGestures() const override { return nullptr; }
    std::shared_ptr<platform::ScreenLocker> screenLocker() const override { return nullptr; }
    CapturePermissions* permissions() const override { return nullptr; }
    std::shared_ptr<DisplayConfiguration> displayConfiguration() const override { return nullptr; }
    VirtualDisplay::Services virtualDisplays() const override { return {}; }
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const override { return nullptr; }
    std::shared_ptr<DisplayPower> displayPower() const override { return nullptr; }
    std::shared_ptr<AudioApplications> audioApplications() const override { return nullptr; }
    std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const override { return nullptr; }
};

}  // namespace

std::shared_ptr<SenderPlatform> SenderPlatform::none() {
    return std::make_shared<NoSenderPlatform>();
}

}  // namespace velkora
