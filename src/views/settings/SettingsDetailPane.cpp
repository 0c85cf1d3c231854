#include "views/settings/SettingsDetailPane.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "power/ClosedLidAvailabilityRow.h"
#include "settings/sender/MirrorDisplayPicker.h"
#include "settings/sender/RemoteAccessPage.h"
#include "settings/sender/RemoteFilesSection.h"
#include "settings/sender/SessionDiscoverySection.h"
#include "settings/sender/StageManagerSettingsSection.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/receiver/RunningReceiverPages.h"
#include "views/diagnostics/StreamDiagnosticsTimelineView.h"
#include "views/shield/PrivacyShieldSettingsSectionView.h"
#include "views/settings/SettingsPageView.h"

namespace velkora {

namespace {

// A window-modal box over `parent` with the alert's buttons; `pressed` gets the index of the one pressed.
// Escape and the window's close press the cancel button.
QMessageBox* settingsAlertBox(const SettingsAlert& alert, const char* name, QWidget* parent, std::function<void(size_t)> pressed) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(alert.title), QString::fromStdString(alert.title),
                                QMessageBox::NoButton, parent);
    box->setObjectName(name);
    box->setInformativeText(QString::fromStdString(alert.message));
    box->setWindowModality(Qt::WindowModal);
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        const auto& button = alert.buttons[i];
        using Role = SettingsAlert::Button::Role;
        const auto role = button.role == Role::cancel        ? QMessageBox::RejectRole
                          : button.role == Role::destructive ? QMessageBox::DestructiveRole
                                                             : QMessageBox::AcceptRole;
        QAbstractButton* shown = box->addButton(QString::fromStdString(button.title), role);
        if (button.role == Role::cancel) box->setEscapeButton(shown);
        QObject::connect(shown, &QAbstractButton::clicked, box, [pressed, i] { pressed(i); });
    }
    return box;
}

}  // namespace

SettingsDetailPane::SettingsDetailPane(SettingsPageContext context, ReceiverController* receiver, QWidget* parent)
    : SettingsDetailPane(context.navigation, Pages{}, receiver, parent) {
    context_.emplace(context);
    pages_.page = [this](SettingsCategory category) { return settingsPage(category, *context_); };
    pages_.alert = [this](SettingsCategory category) { return settingsPageAlert(category, *context_); };
    // The role's page and the Overview, which closes with the role's section, show the receiver's state.
    pages_.followsReceiver = [](SettingsCategory category) {
        return category == SettingsCategory::displayRole || category == SettingsCategory::overview;
    };
    pages_.embed = [this](const std::string& name, QWidget* parent) -> QWidget* {
        if (name == kPrivacyShieldBlock && context_->shield && context_->defaults)
            return new PrivacyShieldSettingsSectionView(*context_->defaults, *context_->shield, parent);
        if (name == kSenderDiagnosticsBlock && context_->system.diagnostics)
            return new StreamDiagnosticsTimelineView(*context_->system.diagnostics, parent);
        if (name == kReceiverDiagnosticsBlock && context_->receiverPages)
            return new StreamDiagnosticsTimelineView(context_->receiverPages->diagnostics(), parent);
        return nullptr;
    };
    rebuild();
}

SettingsDetailPane::SettingsDetailPane(SettingsNavigationModel& navigation, Pages pages, ReceiverController* receiver,
                                       QWidget* parent)
    : QWidget(parent), navigation_(navigation), pages_(std::move(pages)), receiver_(receiver), identity_(navigation.identity()) {
    setObjectName("settingsDetail");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_);
    if (pages_.page) rebuild();
    // The Streaming page's usage figures come from counters that announce nothing: read every 2 seconds.
    usageTimer_ = new QTimer(this);
    usageTimer_->setInterval(2000);
    connect(usageTimer_, &QTimer::timeout, this, [this] {
        // The receiver's page shows the frame rate its statistics measure, which announce nothing either.
        if (isVisible()) refresh();
    });
    // The permissions are asked again every 3 seconds while the Input or System page shows.
    permissionTimer_ = new QTimer(this);
    permissionTimer_->setInterval(3000);
    connect(permissionTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) refresh();
    });
    paceRefreshes();
    navigationToken_ = navigation_.observe([this] {
        if (navigation_.identity() == identity_) return showAnchor();
        leaveSystemPage();
        identity_ = navigation_.identity();
        paceRefreshes();
        rebuild();
        showAnchor();
    });
}

void SettingsDetailPane::paceRefreshes() {
    const auto run = [](QTimer* timer, bool wanted) {
        if (wanted && !timer->isActive()) timer->start();
        else if (!wanted) timer->stop();
    };
    const auto category = identity_.category;
    run(usageTimer_, category == SettingsCategory::streaming || category == SettingsCategory::displayRole);
    run(permissionTimer_, category == SettingsCategory::input || category == SettingsCategory::system);
}

SettingsDetailPane::~SettingsDetailPane() {
    leaveSystemPage();
    delete alertBox_.data();
}

void SettingsDetailPane::leaveSystemPage() {
    // The session's name typed without Return reaches the announcement when its section goes.
    if (context_ && identity_.category == SettingsCategory::system && context_->system.discovery)
        context_->system.discovery->disappear();
}

void SettingsDetailPane::rebuild() {
    // A new page: everything the old one held (scroll position, pushed pages) is dropped with it.
    if (context_ && context_->devicesState) context_->devicesState->pushed.reset();
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    page_ = new SettingsPageView(nullptr, [this](const std::string& name, QWidget* parent) -> QWidget* {
        return pages_.embed ? pages_.embed(name, parent) : nullptr;
    });
    page_->setObjectName("settingsPage");
    if (context_) {
        // The closed-lid setting is read again each time the System page comes on screen.
        if (identity_.category == SettingsCategory::system && context_->system.closedLid) context_->system.closedLid->shown();
        // Stage Manager and its shortcuts are looked at again each time too.
        if (identity_.category == SettingsCategory::system && context_->system.stageManager) context_->system.stageManager->appear();
        // The Displays page's mirror display picker lists the displays again each time it comes on screen.
        if (identity_.category == SettingsCategory::displays && context_->mirrorPicker) context_->mirrorPicker->appear();
        // Its approved folders are read again, and an earlier refusal is forgotten.
        if (identity_.category == SettingsCategory::displays && context_->remoteFiles) context_->remoteFiles->appear();
    }
    showPage();
    scroll_->setWidget(page_);
}

void SettingsDetailPane::showAnchor() {
    const std::string anchor = navigation_.anchor();
    if (anchor.empty() || !page_) return;
    navigation_.takeAnchor();
    QTimer::singleShot(0, page_, [this, anchor] {
        if (QWidget* row = page_->anchoredRow(anchor)) scroll_->ensureWidgetVisible(row);
    });
}

void SettingsDetailPane::refresh() {
    if (page_) showPage();
}

void SettingsDetailPane::receiverChanged() {
    if (pages_.followsReceiver && pages_.followsReceiver(identity_.category)) refresh();
}

void SettingsDetailPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshAlert();
}

void SettingsDetailPane::refreshAlert() {
    alert_ = receiver_ ? mirrorUnavailableOfferAlert(*receiver_) : std::nullopt;
    if (!alert_ || !isVisible()) {
        if (alertBox_) {
            alertBox_->hide();
            alertBox_->deleteLater();
        }
        alertBox_.clear();
        return;
    }
    if (alertBox_ && alertBox_->isVisible()) return;
    if (alertBox_) alertBox_->deleteLater();
    alertBox_ = settingsAlertBox(*alert_, "mirrorUnavailableOffer", window(), [this](size_t i) {
        // A copy: the answer may change the receiver, and with it the alert, while it runs.
        if (alert_ && i < alert_->buttons.size())
            if (auto press = alert_->buttons[i].press) press();
        // The box closes with any button; it comes back while the receiver still makes the offer.
        QTimer::singleShot(0, this, [this] { refreshAlert(); });
    });
    alertBox_->show();
}

void SettingsDetailPane::showPage() {
    page_->show(pages_.page(identity_.category));
    pageAlert_ = pages_.alert ? pages_.alert(identity_.category) : std::nullopt;
    if (!pageAlert_ || !isVisible()) {
        if (pageAlertBox_) {
            pageAlertBox_->hide();
            pageAlertBox_->deleteLater();
        }
        pageAlertBox_.clear();
        return;
    }
    if (pageAlertBox_ && pageAlertBox_->isVisible()) return;
    if (pageAlertBox_) pageAlertBox_->deleteLater();
    pageAlertBox_ = settingsAlertBox(*pageAlert_, "settingsPageAlert", window(), [this](size_t i) {
        if (pageAlert_ && i < pageAlert_->buttons.size())
            if (auto press = pageAlert_->buttons[i].press) press();
    });
    pageAlertBox_->show();
}

}  // namespace velkora
