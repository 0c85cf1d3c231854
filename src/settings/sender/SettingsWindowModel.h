#pragma once
// The settings window's content: made from the sender controller and the receiver role's controller, with
// its size limits and title. It owns the window's navigation model, which starts on the Overview page;
// its toolbar is installed once.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/controller/SenderController.h"
#include "discovery/TailscaleStatusReader.h"
#include "foundation/Log.h"
#include "pairing/trust/TrustStore.h"
#include "settings/receiver/DisplayRolePage.h"
#include "settings/sender/DevicesPage.h"
#include "settings/sender/MirrorDisplayPicker.h"
#include "settings/sender/RemoteAccessPage.h"
#include "settings/sender/RemoteFilesSection.h"
#include "settings/receiver/RunningReceiverPages.h"
#include "settings/sender/SessionDiscoverySection.h"
#include "settings/sender/StageManagerSettingsSection.h"
#include "settings/window/SettingsNavigationModel.h"
#include "settings/sender/SystemSettingsPage.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/sender/WakeForNetworkAccessRow.h"

namespace velkora {

class CapturePermissions;
class ClipboardHub;
class PrivacyShield;
class ReceiverAdaptiveState;
class ReceiverController;
class Scheduler;
class UserDefaults;

class SettingsWindowModel final : private MirrorDisplayPicker::Host,
                                  private RemoteFilesSection::Host,
                                  private SessionDiscoverySection::Host {
public:
    static constexpr int kContentWidth = 840;
    static constexpr int kContentHeight = 600;
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 500;

    // `receiver`: whose mirror offer the window shows; none: it shows none.
    // `permissions`: whether input may be posted, for the Input page; none: it may not.
    explicit SettingsWindowModel(SenderController& controller, ReceiverController* receiver = nullptr,
                                 CapturePermissions* permissions = nullptr)
        : controller_(controller), receiver_(receiver), permissions_(permissions) {}

    static std::string windowTitle() { return "Velkora Settings"; }
    SenderController& controller() const { return controller_; }
    ReceiverController* receiver() const { return receiver_; }
    CapturePermissions* permissions() const { return permissions_; }
    SettingsNavigationModel& navigation() { return navigation_; }

    // What the pages that keep settings of their own need; without it those pages show their title only.
    struct PageServices {
        UserDefaults* defaults = nullptr;
        // Lists this computer's displays that can be mirrored; `done` runs once, on any thread.
        std::function<void(std::function<void(std::vector<MirrorDisplayCandidate>)> done)> mirrorCandidates;
        // The main thread, where listings are stored back.
        Scheduler* main = nullptr;
        // Asks the owner for folders to approve; none when cancelled.
        std::function<std::optional<std::vector<std::string>>()> chooseFolders;
        // Which folders may be approved.
        FileRules fileRules;
        // The System page's privacy shield section, log files, About links and own ID; each left out is
        // left off the page.
        PrivacyShield* shield = nullptr;
        std::function<void()> revealLogFiles;
        std::function<void()> showWhatsNew;
        std::function<void(const std::string& url)> openLink;
        std::function<std::optional<std::string>()> ownShortID;
        std::function<std::optional<std::string>()> userFullName;
        // The receiver's one adaptive state, which the receiver's Data choice configures; none: the
        // receiver's pages are left off.
        ReceiverAdaptiveState* receiverAdaptive = nullptr;
        // The clipboard hub the Clipboard page shows; none: that page shows its title only.
        ClipboardHub* clipboard = nullptr;
        // The receiver role's trust store, whose paired computers This Computer as a Display lists; none:
        // that page has only the receiver's own pages.
        TrustStore* receiverTrust = nullptr;
        bool separateReceiverRole = false;
        // This computer's host name, the receiver's name while none is stored.
        std::optional<std::string> hostName;
        // The Devices page's pairing actions beyond the controller; each left out is left off the page.
        DevicePairingActions devicePairing;
        // The sender role's paired devices (peer, name) and a peer's pinned key, for Remote Access.
        std::function<std::vector<std::pair<std::string, std::string>>()> pinnedPeers;
        std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf;
        // Where the Tailscale tool is looked for.
        std::vector<std::filesystem::path> tailscaleCandidates = TailscaleCLI::standardCandidates();
        // Opens the receiver's own settings window; none: This Computer as a Display does not offer it.
        std::function<void()> openReceiverSettings;
        // The System page's Stage Manager section: the program's controller, this desktop's Stage Manager,
        // where shortcut files are prepared, and a date as the owner's time of day; without the first two
        // the section is left off.
        std::shared_ptr<StageManagerController> stageManager;
        std::shared_ptr<StageManagerSystem> stageManagerSystem;
        Executor* background = nullptr;
        StageManagerStatus::TimeText timeText;
        // The diagnostics report's save dialog: where the report goes; none when cancelled.
        std::function<std::optional<std::filesystem::path>()> chooseDiagnosticsReportLocation;
        // The Performance Lab window, opened from the diagnostics section.
        std::function<void()> openPerformanceLab;
    };
    void setPageServices(PageServices services) {
        services_ = std::move(services);
        if (services_.defaults && services_.chooseFolders) remoteFiles_.emplace(*services_.defaults, services_.fileRules, static_cast<RemoteFilesSection::Host&>(*this));
        if (services_.defaults) diagnostics_.emplace(diagnosticsParts());
        if (services_.defaults) discovery_.emplace(*services_.defaults, static_cast<SessionDiscoverySection::Host&>(*this));
        // Under This Computer as a Display the receiver's System page leaves its name to the role page's field.
        const bool rolePage = services_.defaults && services_.receiverTrust && receiver_;
        if (services_.defaults && services_.receiverAdaptive && receiver_)
            receiverPages_.emplace(*receiver_, *services_.defaults, *services_.receiverAdaptive,
                                   ReceiverSystemParts{.revealLogFiles = services_.revealLogFiles,
                                                       .openLink = services_.openLink,
                                                       .nameSection = !rolePage,
                                                       .chooseReportLocation = services_.chooseDiagnosticsReportLocation},
                                   [this] { controller_.willChange(); },
                                   [trust = services_.receiverTrust] {
                                       return trust ? trust->pinnedPeers() : std::vector<std::pair<std::string, std::string>>{};
                                   });
        devicesState_.mirrorSource = services_.main && services_.mirrorCandidates ? &deviceMirrorSource_ : nullptr;
        if (services_.main) tailscale_.emplace(*services_.main, services_.tailscaleCandidates);
        if (services_.defaults)
            remoteAccess_.emplace(RemoteAccessPage::Parts{controller_, *services_.defaults, services_.pinnedPeers, services_.pinnedKeyOf,
                                                          tailscale_ ? &*tailscale_ : nullptr,
                                                          [this] { controller_.willChange(); }, {}});
        if (services_.stageManager && services_.stageManagerSystem && services_.defaults && services_.main && services_.background)
            stageManager_.emplace(StageManagerSettingsSection::Parts{
                .controller = services_.stageManager,
                .system = services_.stageManagerSystem,
                .defaults = services_.defaults,
                .main = services_.main,
                .background = services_.background,
                .now = [] { return stageManagerNow(); },
                .changed = [this] { controller_.willChange(); },
                .log = [](const std::string& line) { velkora::log(line); },
                .prepare = {},
                .timeText = services_.timeText});
        if (rolePage)
            displayRole_.emplace(DisplayRolePage::Parts{controller_, *receiver_, *services_.defaults, *services_.receiverTrust,
                                                        services_.separateReceiverRole, services_.hostName,
                                                        [this] { controller_.willChange(); }, {},
                                                        services_.openReceiverSettings});
    }
    RemoteAccessPage* remoteAccess() { return remoteAccess_ ? &*remoteAccess_ : nullptr; }
    DisplayRolePage* displayRole() { return displayRole_ ? &*displayRole_ : nullptr; }
    RunningReceiverPages* receiverPages() { return receiverPages_ ? &*receiverPages_ : nullptr; }
    PrivacyShield* privacyShield() const { return services_.defaults ? services_.shield : nullptr; }
    SystemPageParts systemParts() {
        return SystemPageParts{.privacyShield = privacyShield() != nullptr,
                               .closedLid = &closedLid_,
                               .wakeForNetworkAccess = &wakeForNetworkAccess_,
                               .discovery = discovery_ ? &*discovery_ : nullptr,
                               .stageManager = stageManager_ ? &*stageManager_ : nullptr,
                               .defaults = services_.defaults,
                               .revealLogFiles = services_.revealLogFiles,
                               .showWhatsNew = services_.showWhatsNew,
                               .openLink = services_.openLink,
                               .ownShortID = services_.ownShortID,
                               .userFullName = services_.userFullName,
                               .changed = [this] { controller_.willChange(); },
                               .diagnostics = diagnostics()};
    }
    StreamDiagnosticsSection* diagnostics() { return diagnostics_ ? &*diagnostics_ : nullptr; }
    const DevicePairingActions& devicePairing() const { return services_.devicePairing; }
    DevicesPageState* devicesState() { return &devicesState_; }
    UserDefaults* defaults() const { return services_.defaults; }
    ClipboardHub* clipboard() const { return services_.clipboard; }
    MirrorDisplayPicker* mirrorPicker() { return services_.main && services_.mirrorCandidates ? &mirrorPicker_ : nullptr; }
    RemoteFilesSection* remoteFiles() { return remoteFiles_ ? &*remoteFiles_ : nullptr; }

    // True the first time only: the toolbar is installed once per window.
    bool configureToolbar() { return !std::exchange(toolbarConfigured_, true); }

private:
    // The System page's diagnostics: one group per device session that has not failed.
    StreamDiagnosticsSection::Parts diagnosticsParts();
    std::optional<std::string> mirrorDisplayUUID() const override { return controller_.settings().mirrorDisplayUUID; }
    void setMirrorDisplayUUID(std::optional<std::string> uuid) override { controller_.setMirrorDisplayUUID(std::move(uuid)); }
    void listCandidates(std::function<void(std::vector<MirrorDisplayCandidate>)> done) override {
        services_.mirrorCandidates(std::move(done));
    }
    Scheduler& mainThread() override { return *services_.main; }
    // The window redraws its page on the controller's change announcements.
    void pickerChanged() override { controller_.willChange(); }
    std::optional<std::vector<std::string>> chooseFolders() override { return services_.chooseFolders(); }
    bool isInputControlActive() const override { return controller_.isInputControlActive(); }
    void filesSectionChanged() override { controller_.willChange(); }
    void updatePairingAdvertisement() override { controller_.updatePairingAdvertisement(); }
    void discoverySectionChanged() override { controller_.willChange(); }

    SenderController& controller_;
    ReceiverController* receiver_;
    CapturePermissions* permissions_;
    SettingsNavigationModel navigation_{SettingsCategory::overview};
    bool toolbarConfigured_ = false;
    PageServices services_;
    MirrorDisplayPicker mirrorPicker_{*this};
    // The device page's picker of a device's own mirror source: it lists the same displays.
    MirrorDisplayPicker deviceMirrorSource_{*this};
    std::optional<RemoteFilesSection> remoteFiles_;
    std::optional<SessionDiscoverySection> discovery_;
    std::optional<StageManagerSettingsSection> stageManager_;
    std::optional<StreamDiagnosticsSection> diagnostics_;
    std::optional<RunningReceiverPages> receiverPages_;
    std::optional<DisplayRolePage> displayRole_;
    std::optional<TailscaleStatusReader> tailscale_;
    std::optional<RemoteAccessPage> remoteAccess_;
    DevicesPageState devicesState_;
    ClosedLidAvailabilityRow closedLid_{controller_.closedLidRowHost()};
    WakeForNetworkAccessRow wakeForNetworkAccess_{{}, [this] { controller_.willChange(); }};
};

}  // namespace velkora
