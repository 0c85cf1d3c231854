#pragma once
// A sender platform whose services a test sets. Every service starts empty, as in a backend set that
// lacks it; a test sets only those its case needs, usually to the fakes beside this file
// (FakeScreenCaptureService, FakePointerScreen, FakeScreenLocker, FakeDisplayConfiguration,
// FakeCapturePermissions, FakeVirtualMonitors, RecordingEventSink behind an injector, ...). A session reads
// the services once, when it is made: set them before.
#include <memory>

#include "sender/session/SenderPlatform.h"

namespace velkora::testing {

class FakeSenderPlatform final : public SenderPlatform {
public:
    struct Services {
        std::shared_ptr<ScreenCaptureService> screenCapture;
        std::shared_ptr<ShareableContent> content;
        std::shared_ptr<SerialQueue> listingQueue;
        MirrorCandidateListing mirrorCandidates;
        std::shared_ptr<PointerScreen> pointerScreen;
        std::shared_ptr<CursorImageSource> cursorImages;
        DeviceInputInjectorFactory inputInjectors;
        TextCaretFollowerFactory textCaretFollowers;
        std::shared_ptr<SmartTouchClassifier> smartTouch;
        std::shared_ptr<SystemGestures> systemGestures;
        std::shared_ptr<platform::ScreenLocker> screenLocker;
        CapturePermissions* permissions = nullptr;
        std::shared_ptr<DisplayConfiguration> displayConfiguration;
        VirtualDisplay::Services virtualDisplays;
        std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry;
        std::shared_ptr<DisplayPower> displayPower;
        std::shared_ptr<AudioApplications> audioApplications;
        std::shared_ptr<SleepInhibitors> sleepInhibitors;  // every session made gets this one
    };
    Services services;

    std::shared_ptr<ScreenCaptureService> screenCapture() const override { return services.screenCapture; }
    std::shared_ptr<ShareableContent> content() const override { return services.content; }
    std::shared_ptr<SerialQueue> listingQueue() const override { return services.listingQueue; }
    MirrorCandidateListing mirrorCandidates() const override { return services.mirrorCandidates; }
    std::shared_ptr<PointerScreen> pointerScreen() const override { return services.pointerScreen; }
    std::shared_ptr<CursorImageSource> cursorImages() const override { return services.cursorImages; }
    DeviceInputInjectorFactory inputInjectors() const override { return services.inputInjectors; }
    TextCaretFollowerFactory textCaretFollowers() const override { return services.textCaretFollowers; }
    std::shared_ptr<SmartTouchClassifier> smartTouch() const override { return services.smartTouch; }
    std::shared_ptr<SystemGestures> systemGestures() const override { return services.systemGestures; }
    std::shared_ptr<platform::ScreenLocker> screenLocker() const override { return services.screenLocker; }
    CapturePermissions* permissions() const override { return services.permissions; }
    std::shared_ptr<DisplayConfiguration> displayConfiguration() const override { return services.displayConfiguration; }
    VirtualDisplay::Services virtualDisplays() const override { return services.virtualDisplays; }
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const override {
        return services.virtualDisplayRegistry;
    }
    std::shared_ptr<DisplayPower> displayPower() const override { return services.displayPower; }
    std::shared_ptr<AudioApplications> audioApplications() const override { return services.audioApplications; }
    std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const override { return services.sleepInhibitors; }
};

}  // namespace velkora::testing
