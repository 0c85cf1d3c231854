#pragma once
// The receiver role's own settings window's content: its navigation model (starting on the Overview),
// its six pages built from the receiver role's controller, and its title and size limits. The sender's
// settings window keeps the role switch; this window only shows and changes the running receiver.
#include <functional>
#include <string>
#include <utility>

#include "receiver/role/ReceiverController.h"
#include "settings/receiver/RunningReceiverPages.h"
#include "settings/window/SettingsNavigationModel.h"
#include "settings/window/ToolbarStatus.h"

namespace velkora {

class ReceiverAdaptiveState;
class TrustStore;
class UserDefaults;

// The toolbar's status badge: the receiver's status title in its colour.
struct ReceiverToolbarStatus {
    StatusDotColor dot = StatusDotColor::secondary;
    std::string title;
    bool operator==(const ReceiverToolbarStatus&) const = default;
};
ReceiverToolbarStatus receiverToolbarStatus(const ReceiverController& receiver);
// The receiver's status line, as every place of either window shows it (the Overviews, the role's page,
// the headers, the tray): the session's own line, "Waiting for a computer…" before it has one.
ReceiverStatusTitle receiverShownStatus(const ReceiverController& receiver);

class ReceiverSettingsWindowModel {
public:
    static constexpr int kContentWidth = 800;
    static constexpr int kContentHeight = 600;
    // The sidebar beside the detail pane's 500 by 450.
    static constexpr int kMinimumWidth = 740;
    static constexpr int kMinimumHeight = 500;
    static constexpr int kSidebarMinimumWidth = 215;
    static constexpr int kSidebarMaximumWidth = 260;

    struct Parts {
        ReceiverController& receiver;
        UserDefaults& defaults;
        ReceiverAdaptiveState& adaptive;
        // The receiver role's trust store.
        TrustStore& trust;
        bool separateReceiverRole = false;
        ReceiverSystemParts system;
        // Stores the shared automatic-allow setting where the sender role keeps it; none: to `defaults`.
        std::function<void(bool)> storeSharedAutomaticAllow;
    };
    explicit ReceiverSettingsWindowModel(Parts parts)
        : receiver_(parts.receiver),
          pages_(parts.receiver, parts.defaults, parts.adaptive, parts.system, [this] {
              if (changed_) changed_();
          }) {
        pages_.showInWindow(navigation_, ReceiverDevicesPage::Parts{parts.receiver, parts.defaults, parts.trust,
                                                                    parts.separateReceiverRole,
                                                                    std::move(parts.storeSharedAutomaticAllow),
                                                                    [this] {
                                                                        if (changed_) changed_();
                                                                    }});
    }
    ReceiverSettingsWindowModel(const ReceiverSettingsWindowModel&) = delete;
    ReceiverSettingsWindowModel& operator=(const ReceiverSettingsWindowModel&) = delete;

    static std::string windowTitle() { return "Velkora Receiver Settings"; }
    ReceiverController& receiver() const { return receiver_; }
    SettingsNavigationModel& navigation() { return navigation_; }
    RunningReceiverPages& pages() { return pages_; }
    // `changed` runs when the page shown must be drawn again for a change of its own (a stored setting,
    // the forget candidate).
    void onPageChange(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    ReceiverController& receiver_;
    SettingsNavigationModel navigation_{SettingsCategory::overview};
    std::function<void()> changed_;
    RunningReceiverPages pages_;
};

}  // namespace velkora
