// The program's entry point: builds the long-lived services, the application delegate and the Qt
// application, and runs the main loop on this (the main) thread.
#include <QApplication>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QMetaObject>
#include <QScreen>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "power/guard/PrivacyShieldGuard.h"
#include "app/PrivacyShieldGuardStart.h"
#include "app/ConnectRequestService.h"
#include "platform/discovery/ServiceResolver.h"
#include "platform/network/NetworkInterfaces.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "platform/linux/x11/displays/DpmsDisplayPower.h"
#include "platform/linux/process/InstanceSocket.h"
#include "platform/linux/process/MallocArenas.h"
#include "platform/linux/dbus/StatusNotifierHostWatch.h"
#include "platform/linux/dbus/LocalOwnerAuthenticator.h"
#include "platform/linux/logind/LogindSessionWatch.h"
#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "routes/RelayHub.h"
#include "transport/policy/RelayRoutes.h"
#include "devices/host/PermissionMonitor.h"
#include "devices/paired/PinnedPeerList.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "transport/policy/LocalNetworkProbe.h"
#include "app/EncoderWarmUp.h"
#include "app/HostUserName.h"
#include "app/OwnerFilesConsent.h"
#include "app/SenderPairingServices.h"
#include "app/SenderSessionFactory.h"
#include "views/displays/DisplayIdentifyOverlay.h"
#include "views/displays/TestPatternWindow.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "foundation/ReferenceDate.h"
#include "platform/linux/stagemanager/DesktopWithoutStageManager.h"
#include "app/StageManagerHolds.h"
#include "app/WindowRequestQueues.h"
#include "stagemanager/StageManagerController.h"
#include "stagemanager/StageManagerReaders.h"
#include "stagemanager/StageManagerShortcutInstaller.h"
#include <QDateTime>
#include <QLocale>
#include <thread>
#include "files/FilePathRules.h"
#include "views/diagnostics/DiagnosticsReportSaveDialog.h"
#include "views/settings/ApprovedFolderChooser.h"
#include "views/qt/FileManagerReveal.h"
#include "pairing/identity/PeerKeys.h"
#include <QDesktopServices>
#include <QUrl>
#include "views/qt/ScreenScales.h"
#include "app/MutterSenderPlatform.h"
#include "app/PlatformChooser.h"
#include "app/PortalSenderPlatform.h"
#include "app/X11SenderPlatform.h"
#include "platform/linux/x11/capture/X11CapturePermissions.h"
#include "app/StreamReceiverFactory.h"
#include "clipboard/ClipboardHub.h"
#include "devices/controller/SenderController.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Log.h"
#include "foundation/UptimeClock.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "views/perflab/PerformanceLabPanel.h"
#include "platform/linux/pulse/PulseAudioOutput.h"
#include "platform/lock/ScreenLocker.h"
#include "platform/capture/ScreenEvents.h"
#include "platform/session/SessionEndMonitor.h"
#include "platform/session/TerminationSignal.h"
#include "power/ClosedLid.h"
#include "power/ClosedLidHold.h"
#include "power/PrivacyShield.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/session/StreamReceiver.h"
#include "receiver/wake/WakeConnectCoordinator.h"
#include "receiver/role/ReceiverScreenObservers.h"
#include "receiver/hello/ReceiverMainScreen.h"
#include "adaptive/ReceiverAdaptiveState.h"
#include "platform/power/DeviceConditions.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/usbmux/UsbmuxClient.h"
#include "routes/UsbmuxTLSBridge.h"
#include "settings/sender/SettingsWindowModel.h"
#include "shell/AppPresentation.h"
#include "shell/ApplicationID.h"
#include "shell/LaunchOptions.h"
#include "shell/LoginItem.h"
#include "shell/RolePreferences.h"
#include "shell/SoftwareUpdate.h"
#include "shell/WhatsNewPresenter.h"
#include "views/panels/ClipboardConsentPanel.h"
#include "views/panels/DisplayArrangementPanel.h"
#include "views/panels/PanelInFront.h"
#include "views/panels/PairingPanel.h"
#include "views/shield/PrivacyShieldWindows.h"
#include "views/panels/ReceiverSessionInvitationPanel.h"
#include "views/panels/SecurityPresentationCoordinator.h"
#include "views/panels/WindowSharingNoticePanel.h"
#include "views/host/QtApplicationHost.h"
#include "views/qt/ActivationToken.h"
#include "views/qt/QtClipboardPasteboard.h"
#include "views/qt/CaretBlinkTimeout.h"
#include "views/qt/QtMainScheduler.h"
#include "views/receiver/ReceiverVideoWindow.h"
#include "views/host/WhatsNewWindow.h"
#include "workspace/engine/session/PolledMissionControl.h"

using namespace velkora;

int main(int argc, char** argv) {
    // What the command line asks, before anything starts: printing the options or the version needs no
    // display, no settings and no running program.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Started by the privacy shield to stand guard over its covers: a process of its own, no program. It
    // leaves without the exit handlers of the program it shares its executable with.
    if (!arguments.empty() && arguments.front() == kPrivacyShieldGuardOption)
        std::_Exit(runPrivacyShieldGuard(std::vector<std::string>(arguments.begin() + 1, arguments.end())));
    switch (const LaunchOptions options = readLaunchOptions(arguments); options.action) {
        case LaunchOptions::Action::help: std::fputs(launchOptionsHelp().c_str(), stdout); return 0;
        case LaunchOptions::Action::version: std::printf("velkora %s\n", VELKORA_VERSION); return 0;
        case LaunchOptions::Action::refuse:
            std::fprintf(stderr, "velkora: %s\nTry 'velkora --help' for the options it takes.\n", options.refusal.c_str());
            return 2;
        case LaunchOptions::Action::run: break;
    }
    // Before any thread exists: every thread allocates from the same two heaps.
    platform::limitMallocArenas();
    // Before any thread exists, so that every thread inherits it: SIGTERM is then only ever taken on the
    // main thread, through the main loop.
    (void)platform::holdTerminationSignal();
    // Started from the autostart entry? Read (and cleared) while this is the only thread.
    const bool loginItemLaunch = takeLoginItemLaunchMarker();
    // The user's folders, read from the environment while this is the only thread, and fixed from here on.
    paths::useFolders(paths::Folders::fromEnvironment());

    // One program per user session: a second start brings the running one forward, with the desktop's
    // activation token it was given, and leaves.
    std::unique_ptr<platform::InstanceSocket> instance;
    if (auto claimed = platform::InstanceSocket::claim(paths::runtimeDir(), std::chrono::seconds(5),
                                                       platform::InstanceSocket::activationTokenFromEnvironment())) {
        if (claimed->handedOver) {
            log("appDebug: launch: Velkora already runs in this session; asked it to come forward");
            logging::flush();
            return 0;
        }
        instance = std::move(claimed->running);
    } else {
        log("ERROR: " + claimed.error().message);
        logging::flush();
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velkora");
    // Docks and the desktop's window list group the window under its desktop entry (the Wayland app id; on
    // X11 the window's class, "Velkora", which the entry names as StartupWMClass).
    QGuiApplication::setDesktopFileName(kApplicationID);
    QApplication::setQuitOnLastWindowClosed(false);
    // A text field's caret stops blinking after a while without typing, so an open window lets the
    // program sleep.
    CaretBlinkTimeout caretBlink;

    QtMainScheduler mainActor(&application);
    MainActor::install(&mainActor);

    UserDefaults& defaults = JsonDefaultsStore::standard();
    // The receiver role's window and sound outlive every receiver session that uses them.
    ReceiverVideoWindow receiverWindow(mainActor, defaults);
    PulseAudioOutput receiverAudio("Velkora");
    ReceiverController receiver(mainActor, std::make_unique<ReceiverOwnershipLock>());
    receiver.useDefaults(defaults);
    receiverWindow.setWorkspace(receiver.workspace());
    // The workspace names the other computer by the label its pin was stored with.
    receiverWindow.setPinnedName([](const std::string& peer) -> std::optional<std::string> {
        for (const auto& [id, label] : TrustStore::receiverRole().pinnedPeers())
            if (id == peer) return label;
        return std::nullopt;
    });
    receiverWindow.onVideoWindowVisibilityChanged = [&receiver](bool visible) {
        if (receiver.onVideoWindowVisibilityChanged) receiver.onVideoWindowVisibilityChanged(visible);
    };
    // The tray's "Show Video Window" brings back a window the user closed while the stream went on.
    receiver.onShowVideoWindow = [&receiverWindow] { receiverWindow.showVideoWindow(); };
    // "Open in Full Screen" applies to the window open now as well; the window's own changes are stored
    // as that setting, which the settings pages then show.
    receiver.onOpenInFullScreenChanged = [&receiverWindow](bool on) { receiverWindow.setFullScreen(on); };
    receiverWindow.onFullScreenChanged = [&receiver](bool) { receiver.videoWindowFullScreenChanged(); };
    receiver.setSessionFactory(makeStreamReceiverFactory(
        defaults, mainActor, receiverWindow, &receiverAudio,
        [&receiver](const ReceiverStatusLine& line) { receiver.setSessionStatus(line.title, line.portsUnavailable); },
        // The main screen as RandR shows it, in Qt's device pixels per point.
        std::make_shared<ReceiverScreenAnnouncer>(
            std::make_shared<DisplayConfigurationMainScreen>(std::make_shared<RandrDisplayConfiguration>(""),
                                                             [] {
                                                                 const QScreen* screen = QGuiApplication::primaryScreen();
                                                                 return screen ? screen->devicePixelRatio() : 1.0;
                                                             }),
            ReceiverAdaptiveState::shared(), [] { return systemDeviceConditions().lowPowerMode(); }),
        [](const std::shared_ptr<PairingPromptModel>& prompt) { ReceiverPairingPanel::show(prompt); },
        [&mainActor](std::weak_ptr<InvitationAnswering> receiver) {
            ReceiverSessionInvitationPanel::show(std::move(receiver), mainActor);
        },
        [&receiver](bool unavailable) {
            // The sender cannot mirror here: the settings offer another way, and ask to be seen.
            receiver.setMirrorUnavailableOffer(unavailable);
            if (unavailable && receiver.onNeedsAttention) receiver.onNeedsAttention();
        },
        receiver.sessionLink()));
    // Wake & Connect for each running receiver, with the wake data its senders reported.
    receiver.makeWakeConnect = [&mainActor, &defaults](const std::shared_ptr<ReceiverSession>& session)
        -> std::shared_ptr<WakeConnecting> {
        StreamReceiver* stream = session ? session->streamReceiver() : nullptr;
        if (!stream) return nullptr;
        return WakeConnectCoordinator::forReceiver(stream->shared_from_this(), mainActor, defaults,
                                                   stream->settings().separateReceiverRole);
    };
    PrivacyShield privacyShield(mainActor, []() -> std::unique_ptr<platform::ScreenLocker> {
        auto locker = platform::openScreenLocker();
        if (!locker) {
            log("ERROR: screen lock unavailable: " + locker.error().message);
            return nullptr;
        }
        return std::move(locker).value();
    });

    // This build has no update service: its updater never offers a check.
    UpdateController updateController{std::make_shared<UnavailableSoftwareUpdater>()};

    SerialQueue connectRequestQueue("connectRequest");
    // The owner's answer when a device asks to move this computer's displays.
    DisplayArrangementPanel arrangementPanel(mainActor);
    // The clipboard shared with devices: this display's clipboard, and the owner's panel when a device asks.
    QtClipboardPasteboard clipboardPasteboard;
    ClipboardConsentPanel clipboardPanel;
    ClipboardConsentPresenter clipboardConsent(clipboardPanel, mainActor);
    ClipboardHub::Services clipboardServices;
    clipboardServices.defaults = &defaults;
    clipboardServices.pasteboard = &clipboardPasteboard;
    clipboardServices.origin = TrustStore::shared().ensureInstallID();
    clipboardServices.consent = &clipboardConsent;
    clipboardServices.main = &mainActor;
    ClipboardHub clipboardHub(std::move(clipboardServices));
    // The receiver role keeps the same clipboard in step with the sender it shows, checked at every change.
    receiver.enableClipboard(defaults, receiverInstallID(defaults));
    receiver.clipboard()->attach(&clipboardPasteboard);
    clipboardPasteboard.changed = [&receiver] { receiver.clipboard()->checkLocalChange(); };
    // The Clipboard page stores its settings through the hub: the receiver role follows them as they change.
    clipboardHub.observe([&receiver] { receiver.clipboard()->followStoredSettings(); });
    // Device sessions capture the X display this program runs on and post their input there.
    SenderSessionFactory::Dependencies senderParts;
    // The USB multiplexer, where its own clients find it: devices on a cable are paired and streamed to
    // through it.
    auto usbmuxPath = usbmuxSocketPath(std::getenv("USBMUXD_SOCKET_ADDRESS"));
    if (!usbmuxPath) log("usbmux: " + usbmuxPath.error().message + "; using " + usbmux::kDefaultSocketPath);
    const UsbmuxClient usbmuxClient(usbmuxPath.valueOr(usbmux::kDefaultSocketPath));
    senderParts.usbBridges = usbmuxBridges(usbmuxClient);
    // Pen taps make double clicks as the desktop's mouse does; its settings are read here, once.
    DoubleClickLimits penClicks;
    penClicks.interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    if (const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance(); distance > 0)
        penClicks.distance = distance;
    // The privacy shield's record of its windows and of a running owner check: captures leave the windows
    // out, and while the owner is asked no device's input is posted.
    auto captureExclusions = std::make_shared<PrivacyShieldCaptureExclusions>();
    auto ownerCheckRunning = [captureExclusions] { return captureExclusions->ownerCheckActive(); };
    senderParts.ownerCheckInProgress = ownerCheckRunning;
    // Qt's screens are read here on the GUI thread; the listings read this copy on their own thread.
    auto screenScales = ScreenScales::followApplicationScreens();
    // The desktop's backend set, chosen once for the whole run.
    const PlatformChoice platformChoice = chooseThisPlatform();
    // Names the device that the desktop's chooser asks the owner to share windows with.
    WindowSharingNoticePanel windowSharingPanel(mainActor);
    // The platform once made, for the owner's panels to bring the pointer off the devices' own displays.
    auto madePlatform = std::make_shared<LockBox<std::weak_ptr<SenderPlatform>>>(std::weak_ptr<SenderPlatform>());
    senderParts.makePlatform = [&defaults, penClicks, ownerCheckRunning, screenScales, platformChoice, madePlatform,
                                &windowSharingPanel]() -> std::shared_ptr<SenderPlatform> {
        std::shared_ptr<SenderPlatform> made;
        if (platformChoice.backend == PlatformChoice::Backend::mutter)
            made = MutterSenderPlatform::open(&defaults, ownerCheckRunning, penClicks, windowSharingPanel.ownerAsked());
        else if (platformChoice.backend == PlatformChoice::Backend::portal)
            made = PortalSenderPlatform::open(&defaults, ownerCheckRunning, penClicks, windowSharingPanel.ownerAsked());
        else
            made = X11SenderPlatform::open(
                "", ownerCheckRunning, penClicks,
                [screenScales](const std::string& name) { return screenScales->ratioOf(name); },
                [screenScales] { return screenScales->primaryRatio(); });
        madePlatform->set(made);
        return made;
    };
    senderParts.defaults = &defaults;
    senderParts.tlsFor = [](const std::string& peerID) { return makeTLSSessionConfig(TrustStore::shared(), peerID); };
    senderParts.pinnedKeyOf = [](const std::string& peerID) { return TrustStore::shared().pin(peerID); };
    senderParts.hostUserName = hostUserFullName;
    senderParts.serviceResolver = &systemServiceResolver();
    // The saved hint, else the tailnet address the device shared under its current pinned key.
    auto remoteEndpointOf = [&defaults](const std::string& peerID) {
        return resolveRemoteEndpoint(defaults, peerID, TrustStore::shared().pin(peerID), std::chrono::system_clock::now());
    };
    senderParts.remoteEndpointOf = remoteEndpointOf;
    senderParts.installID = [] { return TrustStore::shared().installID(); };
    ScreenEventFanOut screenEvents;
    senderParts.screenEvents = &screenEvents;
    // One watch of this login session at logind feeds the lock monitor and the console state.
    LoginSessionEvents loginSessionEvents;
    std::unique_ptr<LogindSessionWatch> loginSessionWatch;
    auto displayAwake = std::make_shared<DisplayAwakeHolds>(std::make_shared<LogindSleepInhibitors>(), LoginSessionConsole::shared().isActive());
    senderParts.displayAwake = displayAwake;
    // A device's questions for this computer's files are answered by its stored files policy, or by the
    // owner in the "Files Request" panel.
    auto filesConsent = std::make_shared<OwnerFilesConsent>(defaults);
    // Captures never show the privacy shield's own windows; a change of them reaches every session.
    senderParts.captureExclusions = captureExclusions;
    // The monitors' numbers, shown on them for a few seconds when a device asks which is which. A label
    // goes on the screen whose area is its display's frame.
    std::map<DisplayID, DisplayRect> identifyFrames;
    DisplayIdentifyOverlay identifyOverlay(mainActor, [&identifyFrames](const QScreen& screen) -> std::optional<DisplayID> {
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (!primary) return std::nullopt;
        const auto rect = [](const QRect& r) { return DisplayRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}; };
        return DisplayIdentifyOverlayModel::displayShowing(rect(screen.geometry()), rect(primary->geometry()), identifyFrames);
    });
    senderParts.showDisplayLabels = [&mainActor, &identifyFrames, &identifyOverlay](std::map<uint32_t, DisplayIdentifyLabel> labels,
                                                                                    double seconds) {
        mainActor.post([&identifyFrames, &identifyOverlay, labels = std::move(labels), seconds] {
            identifyFrames.clear();
            std::map<DisplayID, std::string> texts;
            for (const auto& [id, label] : labels) {
                identifyFrames[id] = label.frame;
                texts[id] = label.text;
            }
            identifyOverlay.show(texts, seconds);
        });
    };
    // While the owner has the test pattern on, a display Extend makes or resizes shows it, full
    // screen on the toolkit's screen of that display: on GNOME's compositor the screen of its connector.
    TestPatternWindows::ScreenList patternScreens = systemTestPatternScreens;
    if (platformChoice.backend == PlatformChoice::Backend::mutter)
        patternScreens = [] {
            return numberedTestPatternScreens([](const QScreen& screen) -> std::optional<uint32_t> {
                return mutterDisplayID(screen.name().toStdString());
            });
        };
    TestPatternWindows testPatterns(mainActor, std::move(patternScreens));
    senderParts.reshowTestPatternWindow = [&testPatterns](uint32_t displayID) {
        testPatterns.reshowTestPatternWindow(displayID);
    };
    SenderSessionFactory* factoryForShield = nullptr;
    PrivacyShieldFilterFanOut shieldFilters([&factoryForShield] {
        return factoryForShield ? factoryForShield->content() : nullptr;
    });
    senderParts.shieldFilters = &shieldFilters;
    privacyShield.setCaptureExclusions(captureExclusions);
    privacyShield.setOnCaptureWindowsChanged([&shieldFilters](std::function<void()> done) { shieldFilters.update(std::move(done)); });
    // Stage Manager during Window mode, for the whole run; this desktop has none, so it never switches.
    auto stageManagerSystem = std::make_shared<DesktopWithoutStageManager>(defaults);
    auto stageManagerSetup = std::make_shared<SerialQueue>("stagemanager.setup");
    std::shared_ptr<StageManagerController> stageManager = [&] {
        StageManagerController::Services services;
        services.queue = std::make_shared<SerialQueue>("drox.stagemanager");
        services.defaults = &defaults;
        services.system.present = stageManagerSystem->present();
        services.system.isOn = [stageManagerSystem] { return readStageManagerOn(*stageManagerSystem); };
        services.system.dockSettings = [stageManagerSystem] { return readDockSettings(*stageManagerSystem); };
        services.system.runShortcuts = [stageManagerSystem](const std::vector<std::string>& arguments) {
            return StageManagerShortcutInstaller::runShortcutsTool(*stageManagerSystem, arguments);
        };
        services.system.pause = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
        services.now = stageManagerNow;
        services.main = &mainActor;
        services.log = [](const std::string& line) { log(line); };
        return StageManagerController::make(std::move(services));
    }();
    stageManager->start();
    // Each running workspace engine holds Stage Manager off while a device uses Window mode.
    senderParts.workspace.stageManager = std::make_shared<StageManagerHolds>(stageManager);
    // The full-screen window overview every engine watches while it runs. This desktop has none: there is
    // no detector, nothing polls, and nothing is ever paused for it.
    senderParts.workspace.missionControl = PolledMissionControl::create(
        std::make_shared<SerialQueue>("drox.missioncontrol"), nullptr, [](std::string_view line) { log(line); });
    // The queues every engine and window browser acts on this computer's windows on, for the whole run.
    addWindowRequestQueues(senderParts.workspace);
    SenderSessionFactory senderFactory(std::move(senderParts));
    factoryForShield = &senderFactory;
    // The shield's covers over this computer's monitors (never over the sessions' virtual displays); the
    // owner removes them with their own password, asked by polkit.
    PrivacyShieldWindows shieldWindows({[&privacyShield](InputOrigin origin) { privacyShield.revealClicked(origin); },
                                        [&privacyShield] { privacyShield.physicalInput(); }});
    privacyShield.setBeforeOwnerCheck([&shieldFilters] { shieldFilters.releaseHeldInput(); });
    // Kept for the login session only: without its runtime folder there is none.
    const std::filesystem::path coverRecord =
        paths::folders().runtimeBase.empty() ? std::filesystem::path() : paths::runtimeDir() / "privacy-shield-covering";
    privacyShield.attach({&shieldWindows, &defaults, std::make_shared<RandrMonitorList>(""),
                          [&senderFactory] { return senderFactory.virtualDisplayIDs(); },
                          LocalOwnerAuthenticator::make(LocalOwnerAuthenticator::kPrivacyShieldActionID),
                          &UptimeClock::shared(), coverRecord, [coverRecord] { return standPrivacyShieldGuard(coverRecord); }});
    // The owner's answers to devices, in panels kept off every display a device is streaming.
    SecurityPresentationCoordinator securityPanels(mainActor, monitorScreenResolver(std::make_shared<RandrMonitorList>("")));
    securityPanels.excludedDisplayIDs = [&senderFactory] { return senderFactory.virtualDisplayIDs(); };
    setBeforePanelMaps([madePlatform, &senderFactory] {
        if (auto platform = madePlatform->get().lock()) platform->bringPointerOffDisplays(senderFactory.virtualDisplayIDs());
    });
    std::unique_ptr<SenderController> senderController;
    filesConsent->showPanel = [&securityPanels](FilesConsentPrompt& prompt) { securityPanels.showFilesRequest(prompt); };
    arrangementPanel.place = [&securityPanels](QWidget& panel) { securityPanels.place(panel); };
    windowSharingPanel.place = [&securityPanels](QWidget& panel) { securityPanels.place(panel); };
    filesConsent->inputControlActive = [&senderController] {
        return !senderController || senderController->isInputControlActive();
    };
    // Pairing from this computer: LAN, the announced listener, Pair over Remote and devices on a cable.
    SenderPairingServices::Parts pairingParts;
    pairingParts.main = &mainActor;
    pairingParts.trust = &TrustStore::shared();
    pairingParts.resolver = &systemServiceResolver();
    pairingParts.ownerAuthenticator = LocalOwnerAuthenticator::make();
    pairingParts.showPairingPanel = [&securityPanels](const std::shared_ptr<PairingPromptModel>& prompt) {
        securityPanels.showPairingPanel(prompt);
    };
    pairingParts.hostName = localHostName;
    pairingParts.usbmuxSocket = usbmuxClient.socketPath();
    SenderPairingServices senderPairing(std::move(pairingParts));
    // The Input page's view of whether input may be posted on this display; it outlives the windows.
    X11CapturePermissions settingsPermissions("");
    // The settings window's one permission monitor, made with the window; it polls for the rest of the run.
    std::unique_ptr<PermissionMonitor> permissionMonitor;
    std::unique_ptr<QtApplicationHost> host;
    std::unique_ptr<WhatsNewPresenter> whatsNew;
    auto sharedSenderController = [&]() -> SenderController& {
        if (!senderController) {
            SenderController::Services services;
            services.runningKeepAwakeUtilities = platform::runningKeepAwakeUtilities;
            // All sleep off for closed-lid use: logind's inhibitors while the program runs; the sleep targets
            // masked by root-owned helpers behind pkexec only when the owner keeps sleep off past a quit, and
            // when undoing that mask or another's.
            auto closedLidHold = std::make_shared<LogindClosedLidHold>(std::make_shared<SystemdSleepTargetsReader>());
            services.closedLid = {closedLidHold, closedLidHold, nullptr, std::make_shared<DefaultsClosedLidOwnershipStore>(defaults),
                                  secondsSince2001, currentBootSessionUUID, std::make_shared<PkexecSleepWriter>()};
            services.loginItem = std::make_shared<AutostartLoginItem>(AutostartLoginItem::standard());
            services.presentWhatsNewIfPending = [&whatsNew](bool fromLaunch) { whatsNew->presentWhatsNewIfPending(fromLaunch); };
            services.serviceBrowser = std::make_shared<AvahiBrowser>();
            services.interfaces = &systemNetworkInterfaces();
            services.quicHints = &QUICDiscoveryHintStore::shared();
            services.quicCooldowns = &QUICCooldownStore::shared();
            // One reading of the pins, made again after each pin the store writes or forgets: the device
            // rows ask both of it after every change.
            auto pinnedList = std::make_shared<PinnedPeerList>(TrustStore::shared());
            services.isPinned = [pinnedList](const std::string& peerID) { return pinnedList->contains(peerID); };
            // Sessions a device asked for wait for the owner's answer in the "Display Request" panel.
            services.showSessionApprovalPanel = [&securityPanels](const std::shared_ptr<SessionApprovalPromptModel>& prompt) {
                securityPanels.showSessionApprovalPanel(prompt);
            };
            // A device asking for control waits for the owner's answer in the "Control Request" panel.
            services.showControlRequestPanel = [&securityPanels](const std::shared_ptr<InputControlRequestPromptModel>& prompt) {
                securityPanels.showControlRequestPanel(prompt);
            };
            // Forget asks the owner first.
            services.confirmForget = [&securityPanels, &senderController](const std::string& peerID, const std::string& name) {
                securityPanels.confirmForget(peerID, name, [&senderController, peerID](bool forget) {
                    if (!senderController) return;
                    if (forget) senderController->forgetConfirmed(peerID);
                    else senderController->forgetCancelled(peerID);
                });
            };
            services.pinnedPeers = [pinnedList] { return pinnedList->peers(); };
            // Keep available: neither sleep nor a closed lid suspends the computer while it is held.
            services.takeKeepAvailableBlock = [] {
                return takeLogindInhibitor("sleep:handle-lid-switch", "Keeping this computer available to its devices");
            };
            // Asked of every device in reach after each change: the pin comes from the list's reading.
            services.hasRemoteEndpoint = [&defaults, pinnedList](const std::string& peerID) {
                return resolveRemoteEndpoint(defaults, peerID, pinnedList->pin(peerID), std::chrono::system_clock::now()).has_value();
            };
            services.remoteEndpointPeers = [&defaults] {
                std::vector<std::string> peers;
                for (const auto& [peer, hint] : RemoteEndpointStore::loadHints(defaults, false)) peers.push_back(peer);
                for (const auto& [peer, entry] : AutomaticRemoteEndpointStore(defaults, false).load()) peers.push_back(peer);
                return peers;
            };
            services.advertiser = makeAvahiServiceAdvertiser();
            services.localInstallID = [] { return TrustStore::shared().ensureInstallID(); };
            services.localNetworkDenied = [] { return lastKnownLocalNetworkOutcome() == LocalNetworkProbeOutcome::denied; };
            services.computerName = computerName;
            services.localHostName = localHostName;
            services.console = &LoginSessionConsole::shared();
            services.ensureIdentity = [] { TrustStore::shared().identity(); };
            services.loginSessionEvents = &loginSessionEvents;
            services.displayAwake = displayAwake;
            services.makeLockMonitor = [&mainActor, &loginSessionEvents](std::function<void(ScreenPrivacy)> onChange) {
                HostLockMonitor::Parts parts{makeSystemScreenPrivacyReader(), nullptr, &loginSessionEvents};
                return std::make_unique<HostLockMonitor>(std::move(parts), mainActor, std::move(onChange));
            };
            services.deviceWelcomed = [&privacyShield](const std::string& peerID, bool remote) {
                privacyShield.handleDeviceConnected(peerID, remote);
            };
            services.clipboard = &clipboardHub;
            // A session that leaves, or whose input authority is reset, takes its files questions with it.
            services.sessionsChanged = [filesConsent](const std::set<std::string>& ids) { filesConsent->keepSessions(ids); };
            // The current sessions' files questions and display arrangements wait for the owner.
            services.filesConsent = filesConsent;
            services.arrangementPanel = &arrangementPanel;
            services.withdrawFilesRequests = [filesConsent](const std::string& id) { filesConsent->withdrawSession(id); };
            // What the owner allowed a session for itself can be taken back; the device's stored policy stays.
            services.revokeSessionFilesGrant = [filesConsent](const std::string& id) { filesConsent->revokeSessionGrant(id); };
            services.sessionHoldsFilesGrant = [filesConsent](const std::string& id) { return filesConsent->holdsSessionGrant(id); };
            // A device's arrangements always allowed are tied to the key its pairing pinned.
            services.pinnedKeyOf = [](const std::string& peerID) { return TrustStore::shared().pin(peerID); };
            services.grantRefused = [] { QApplication::beep(); };
            services.livePeersChanged = [&privacyShield](const std::set<std::string>& peers) { privacyShield.handleDeviceGone(peers); };
            services.makeSender = [&senderFactory](const NewSenderSession& request, SenderHandlers handlers) {
                return senderFactory.make(request, std::move(handlers));
            };
            services.networkTransport = [&senderFactory](const ConnectionTarget& target) { return senderFactory.transportFor(target); };
            services.tlsFor = [](const std::string& peerID) { return makeTLSSessionConfig(TrustStore::shared(), peerID); };
            services.isRelayPort = [](uint16_t port) { return RelayRoutes::shared().entry(port).has_value(); };
            services.dialsCable = true;  // sessions reach a device on a cable through its USB bridge
            // Mirror needs a display of this computer's own to show; the devices' displays do not count.
            services.hasUsablePhysicalDisplay = [&senderFactory] { return senderFactory.hasUsablePhysicalDisplay(); };
            services.makeConnectRequestListener = [&connectRequestQueue, &mainActor](std::function<void(ConnectRequest)> onRequest) {
                return makeConnectRequestListener(connectRequestQueue, mainActor, std::move(onRequest));
            };
            // A paired device's knock through the relay is answered by dialling its media service back.
            services.dialRelay = [](const std::string& peerID, std::function<void(RelayDialOutcome)> done) {
                return RelayHub::sender().dial(peerID, RelayService::media, [done](RelayDialResult result) {
                    RelayDialOutcome outcome;
                    if (auto* tunnel = std::get_if<std::shared_ptr<RelayTunnel>>(&result)) {
                        outcome.localPort = (*tunnel)->localPort();
                        outcome.closeTunnel = [tunnel = *tunnel] { tunnel->close(); };
                    } else {
                        outcome.failure = std::string(relayFailureName(std::get<RelayFailure>(result)));
                    }
                    MainActor::post([done, outcome] { done(outcome); });
                }) != nullptr;
            };
            senderPairing.install(services);
            senderController = std::make_unique<SenderController>(defaults, *host, receiver, mainActor, std::move(services));
            // Both relay hubs exist from here on; each registers when its switch is on.
            for (RelayHub* hub : {&RelayHub::sender(), &RelayHub::receiver()})
                if (hub->snapshot().enabled) hub->start();
            senderPairing.attach(*senderController);
        }
        return *senderController;
    };
    host = std::make_unique<QtApplicationHost>([&] {
        permissionMonitor = std::make_unique<PermissionMonitor>(settingsPermissions, mainActor,
                                                                [&] { sharedSenderController().willChange(); });
        auto model = std::make_unique<SettingsWindowModel>(sharedSenderController(), &receiver, permissionMonitor.get());
        SettingsWindowModel::PageServices pageServices{
            &defaults, [&senderFactory](auto done) { senderFactory.listMirrorCandidates(std::move(done)); }, &mainActor,
            [] { return chooseApprovedFolders(); }, FileRules::forCurrentUser()};
        // The System page's shield section, log files, About links and own ID.
        pageServices.shield = &privacyShield;
        pageServices.revealLogFiles = [] {
            logging::revealLogFiles([](const auto& files, const auto& folder) { revealInFileManager(files, folder); });
        };
        pageServices.showWhatsNew = [&whatsNew] {
            if (whatsNew) whatsNew->showWhatsNew();
        };
        pageServices.openLink = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
        pageServices.ownShortID = []() -> std::optional<std::string> {
            auto spki = TrustStore::shared().ownSPKI();
            return spki ? std::optional(shortID(*spki)) : std::nullopt;
        };
        pageServices.userFullName = hostUserFullName;
        pageServices.receiverAdaptive = &ReceiverAdaptiveState::shared();
        pageServices.clipboard = &clipboardHub;
        pageServices.receiverTrust = &TrustStore::receiverRole();
        pageServices.separateReceiverRole = RolePreferences::current().isSeparateReceiverRole;
        pageServices.hostName = localHostName();
        // The Devices page pairs nearby devices through the pairing paths and shows their latest word.
        pageServices.devicePairing.pair = [&senderPairing](const BrowseResult& result) {
            if (senderPairing.pairing()) senderPairing.pairing()->pair(result);
        };
        pageServices.devicePairing.pairingMessage = [&senderPairing]() -> std::optional<std::string> {
            return senderPairing.pairing() ? senderPairing.pairing()->pairingMessage() : std::nullopt;
        };
        pageServices.devicePairing.remoteStatus = [&senderPairing] {
            return senderPairing.remote() ? senderPairing.remote()->status() : RemotePairing::Status::off;
        };
        pageServices.devicePairing.openRemote = [&senderPairing] {
            if (senderPairing.remote()) senderPairing.remote()->open();
        };
        pageServices.devicePairing.closeRemote = [&senderPairing] {
            if (senderPairing.remote()) senderPairing.remote()->close("userClosed");
        };
        pageServices.pinnedPeers = [] { return TrustStore::shared().pinnedPeers(); };
        pageServices.pinnedKeyOf = [](const std::string& peerID) { return TrustStore::shared().pin(peerID); };
        pageServices.openReceiverSettings = [&host] { host->showReceiverSettingsWindow(); };
        pageServices.stageManager = stageManager;
        pageServices.stageManagerSystem = stageManagerSystem;
        pageServices.background = stageManagerSetup.get();
        pageServices.timeText = [](double date) {
            const auto when = QDateTime::fromMSecsSinceEpoch(int64_t((date + kReferenceDateUnixSeconds) * 1000));
            return QLocale().toString(when.time(), QLocale::ShortFormat).toStdString();
        };
        pageServices.chooseDiagnosticsReportLocation = [] { return chooseDiagnosticsReportLocation(QApplication::activeWindow()); };
        pageServices.openPerformanceLab = [] { PerformanceLabPanel::showWindow(); };
        model->setPageServices(std::move(pageServices));
        return model;
    });
    host->setSenderController([&] { return &sharedSenderController(); });
    host->setReceiverSettingsModel([&] {
        ReceiverSettingsWindowModel::Parts parts{receiver, defaults, ReceiverAdaptiveState::shared(), TrustStore::receiverRole()};
        parts.separateReceiverRole = RolePreferences::current().isSeparateReceiverRole;
        parts.system.revealLogFiles = [] {
            logging::revealLogFiles([](const auto& files, const auto& folder) { revealInFileManager(files, folder); });
        };
        parts.system.openLink = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
        parts.system.chooseReportLocation = [] { return chooseDiagnosticsReportLocation(QApplication::activeWindow()); };
        // The shared setting is the sender role's own: its controller keeps it.
        parts.storeSharedAutomaticAllow = [&](bool on) { sharedSenderController().setAutomaticallyAllowConnections(on); };
        return std::make_unique<ReceiverSettingsWindowModel>(std::move(parts));
    });

    WhatsNewPresenter::Conditions whatsNewConditions;
    whatsNewConditions.receiverModeEnabled = [&] { return sharedSenderController().receiverModeEnabled(); };
    whatsNewConditions.hasDeviceSessions = [&] { return !sharedSenderController().sessions().empty(); };
    whatsNewConditions.updateSessionInProgress = [&] { return updateController.updater->sessionInProgress(); };
    whatsNew = std::make_unique<WhatsNewPresenter>(mainActor, defaults, [] { return std::make_unique<QtWhatsNewWindow>(); },
                                             std::move(whatsNewConditions));
    whatsNew->prepareWhatsNewContent();

    AppDelegate::Environment environment;
    environment.defaults = &defaults;
    environment.host = host.get();
    environment.main = &mainActor;
    environment.senderController = sharedSenderController;
    environment.receiver = &receiver;
    environment.privacyShield = &privacyShield;
    environment.openTerminationSignal = platform::openTerminationSignal;
    environment.warmUpVideoEncoder = [](double delay) { warmUpVideoEncoder(delay); };
    // The lab measures the chosen live session's recorder, looked up on every ask.
    PerformanceLabPanel::install(defaults, [&sharedSenderController] {
        std::vector<PerformanceLabPanelModel::LiveSession> live;
        for (const auto& session : sharedSenderController().sessions())
            if (!session->failed && session->sender)
                if (StreamDiagnosticsRecorder* recorder = session->sender->diagnostics()) live.push_back({session->id, session->name, recorder});
        return live;
    });
    environment.checkPerformanceLabStart = [arguments] { PerformanceLabPanel::checkScriptedStart(arguments); };
    environment.isLoginItemLaunch = [loginItemLaunch] { return loginItemLaunch; };
    // No tray to show the menu-bar item in: the launch opens the settings window instead.
    // What the launch found is also where the watch of tray hosts starts from.
    std::optional<bool> trayAtLaunch;
    environment.systemTrayAvailable = [&trayAtLaunch] {
        trayAtLaunch = QSystemTrayIcon::isSystemTrayAvailable();
        return *trayAtLaunch;
    };
    environment.whatsNewPending = [&] { return whatsNew->pendingWhatsNewRelease().has_value(); };
    environment.presentWhatsNewIfPending = [&](bool fromLaunch) { whatsNew->presentWhatsNewIfPending(fromLaunch); };
    AppDelegate delegate(std::move(environment));
    // The quick view's "Quit" is the user's quit.
    host->setQuitHandler([&delegate] { delegate.requestTermination(QuitRequest{}); });
    // The quick view shows the session this computer displays in the receiver role too.
    host->setReceiverController(&receiver);

    std::unique_ptr<platform::SessionEndMonitor> sessionEnd;
    std::unique_ptr<platform::linux_bus::StatusNotifierHostWatch> trayHosts;
    std::vector<std::unique_ptr<platform::ScreenEventSource>> screenEventSources;
    auto onSessionEnd = [&delegate](const platform::SessionEndEvent& event) { delegate.requestTermination(quitRequestForSessionEnd(event)); };
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session manager ending the session is a log out.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application, [onSessionEnd](QSessionManager&) {
        onSessionEnd(platform::SessionEndEvent{platform::SessionEndEvent::Kind::logOut, kSystemLoginManager});
    });
#endif

    QMetaObject::invokeMethod(
        &application,
        [&] {
            delegate.applicationDidFinishLaunching();
            // Another start of the program asked this one to come forward: its settings window opens.
            host->watchReadable(instance->fd(), [&instance, &sharedSenderController] {
                instance->process([&sharedSenderController](const std::string& activationToken) {
                    log("appDebug: another start asked to come forward: settings window opened");
                    raiseWithActivationToken(activationToken, [&sharedSenderController] {
                        sharedSenderController().openSettingsWindow(false);
                    });
                });
            });
            // The panel that showed the tray item went away: the settings window keeps the program in reach.
            const bool trayAtStart = trayAtLaunch.value_or(false);
            if (auto watch = platform::linux_bus::StatusNotifierHostWatch::open([&sharedSenderController](bool shown) {
                    if (shown) return log("appDebug: a tray host is there");
                    if (!showsMenuBarIcon(sharedSenderController().presentation())) return;
                    log("appDebug: no tray host any more: settings window opened");
                    sharedSenderController().openSettingsWindow(false);
                }, trayAtStart)) {
                log(std::string("appDebug: tray hosts watched, one there at start: ") + (trayAtStart ? "yes" : "no"));
                trayHosts = std::move(watch).value();
                host->watchReadable(trayHosts->fd(), [&trayHosts] { trayHosts->process(); });
            } else {
                log("appDebug: no session bus, tray hosts not watched: " + watch.error().message);
            }
            if (auto monitor = platform::openSessionEndMonitor(onSessionEnd)) {
                sessionEnd = std::move(monitor).value();
                host->watchReadable(sessionEnd->fd(), [&sessionEnd] { sessionEnd->process(); });
            } else {
                log("appDebug: no system bus, shutdown notices unavailable: " + monitor.error().message);
            }
            if (auto watch = LogindSessionWatch::open([&loginSessionEvents](ScreenPrivacy p) { loginSessionEvents.deliver(p); },
                                                      std::nullopt,
                                                      [&loginSessionEvents](ScreenLockNotice n) { loginSessionEvents.deliverNotice(n); })) {
                loginSessionWatch = std::move(watch).value();
                loginSessionEvents.setWatched(true);
                host->watchReadable(loginSessionWatch->fd(), [&loginSessionWatch] { loginSessionWatch->process(); });
            } else {
                log("appDebug: lock and console changes unavailable: " + watch.error().message);
            }
            // Sleep and wake from logind and the screen's power saving, screen set-up changes from RandR:
            // every sender session and the receiver role hear them.
            auto onScreenEvent = [&screenEvents, &receiver, &privacyShield, &senderController](platform::ScreenEvent event) {
                screenEvents.deliver(event);
                if (event == platform::ScreenEvent::parametersChanged) privacyShield.screensChanged();
                // The sleep setting may have changed while this computer slept.
                if (event == platform::ScreenEvent::screensWoke && senderController) senderController->refreshClosedLidState();
                deliverReceiverScreenEvent(event, receiver.receiver().get());
            };
            auto watch = [&](Result<std::unique_ptr<platform::ScreenEventSource>> source) {
                if (!source) return log("appDebug: screen changes partly unavailable: " + source.error().message);
                platform::ScreenEventSource* opened = screenEventSources.emplace_back(std::move(source).value()).get();
                host->watchReadable(opened->fd(), [opened] { opened->process(); });
            };
            watch(platform::openLogindSleepEvents(onScreenEvent));
            watch(platform::openRandrScreenChanges(onScreenEvent));
            if (auto power = DpmsDisplayPower::open({})) watch(platform::openDisplayPowerEvents(onScreenEvent, *power));
        },
        Qt::QueuedConnection);

    int status = application.exec();
    logging::flush();
    return status;
}
