/*
 * Assembles the window from a sidebar, a detail pane and a toolbar that share the model's
 * navigation, then keeps them current with the receiver. Receiver changes update the badge, the
 * alert and the page directly, while page changes and pairing prompt changes go through a queued
 * refresh. The prompt belongs to the running receiver and can be replaced, so each receiver change
 * also checks which prompt to observe. The panes and callbacks depend on the model, which sets the
 * order of teardown in the destructor.
 */
#include "views/settings/ReceiverSettingsWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include "receiver/role/ReceiverController.h"
#include "receiver/session/StreamReceiver.h"
#include "settings/window/SettingsSearchIndex.h"
#include "settings/window/SettingsToolbarItems.h"
#include "views/diagnostics/StreamDiagnosticsTimelineView.h"
#include "views/settings/SettingsDetailPane.h"
#include "views/settings/SettingsNavigationChrome.h"
#include "views/settings/SettingsSidebar.h"
#include "views/settings/SettingsToolbarStatusView.h"

namespace velkora {

namespace {

constexpr int kReceiverFixedSpace = 8;

SettingsSidebar::Catalogue receiverCatalogue() {
    return {{receiverSettingsCategories.begin(), receiverSettingsCategories.end()},
            &receiverSettingsSearchItems(),
            ReceiverSettingsWindowModel::kSidebarMinimumWidth,
            "Quit Velkora",
            "Quit Velkora entirely, both of its roles \u2014 the same as Quit in its tray menu. Closing just this window "
            "keeps this computer available as a display and any stream running."};
}

}  // namespace

ReceiverSettingsWindow::ReceiverSettingsWindow(std::unique_ptr<ReceiverSettingsWindowModel> model, std::function<void()> quit)
    : model_(std::move(model)) {
    setObjectName("receiverSettingsWindow");
    setWindowTitle(QString::fromStdString(ReceiverSettingsWindowModel::windowTitle()));
    setAttribute(Qt::WA_DeleteOnClose, false);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    sidebar_ = new SettingsSidebar(model_->navigation(), receiverCatalogue(), std::move(quit), splitter_);
    sidebar_->setMaximumWidth(ReceiverSettingsWindowModel::kSidebarMaximumWidth);
    // The lambdas below hold this reference for as long as the detail pane lives, one more reason
    // why the pane must be deleted before model_.
    RunningReceiverPages& pages = model_->pages();
    SettingsDetailPane::Pages shown{[&pages](SettingsCategory category) { return pages.windowPage(category); },
                                    [&pages](SettingsCategory category) { return pages.windowPageAlert(category); },
                                    // Every page is the running receiver's.
                                    [](SettingsCategory) { return true; },
                                    [&pages](const std::string& name, QWidget* parent) -> QWidget* {
                                        // Any other block name gets no widget from this window.
                                        if (name != kReceiverDiagnosticsBlock) return nullptr;
                                        return new StreamDiagnosticsTimelineView(pages.diagnostics(), parent);
                                    }};
    detail_ = new SettingsDetailPane(model_->navigation(), std::move(shown), &model_->receiver(), splitter_);
    placeSettingsPanes(*this, *splitter_, sidebar_, detail_);
    resize(ReceiverSettingsWindowModel::kContentWidth, ReceiverSettingsWindowModel::kContentHeight);
    setMinimumSize(ReceiverSettingsWindowModel::kMinimumWidth, ReceiverSettingsWindowModel::kMinimumHeight);
    // The two sizes add up to more than the window has; QSplitter takes the shortfall from the
    // panes by their relative sizes, so the sidebar starts near its minimum and the page gets the
    // rest.
    splitter_->setSizes({ReceiverSettingsWindowModel::kSidebarMinimumWidth + 15, width()});
    chrome_ = std::make_unique<SettingsNavigationChrome>(model_->navigation(), this);

    auto* toolbar = addToolBar("Receiver Settings");
    toolbar->setObjectName(toolbar::kToolbarIdentifier);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Disables the action that would let the user hide the toolbar, and with it the navigation
    // buttons and the status.
    toolbar->toggleViewAction()->setEnabled(false);
    for (const std::string& identifier : toolbar::receiverItems()) {
        QWidget* item = nullptr;
        if (identifier == toolbar::kTrackingSeparator) {
            item = new SidebarTrackingSeparator(sidebar_, toolbar);
        } else if (identifier == toolbar::kDetailLeading) {
            item = chrome_->makeSegments(toolbar);
        } else if (identifier == toolbar::kDetailTitle) {
            item = chrome_->makeTitle(toolbar);
        } else if (identifier == toolbar::kDetailStatus) {
            status_ = new StatusBadge(toolbar);
            item = status_;
        } else {
            // Every identifier not matched above becomes a blank: the flexible space expands and
            // pushes what follows to the far end, any other is a gap 8 wide.
            item = new QWidget(toolbar);
            if (identifier == toolbar::kFlexibleSpace) item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else item->setFixedWidth(kReceiverFixedSpace);
        }
        item->setObjectName(QString::fromStdString(identifier));
        // addWidget returns the action that wraps the widget; both get the identifier as their
        // name, so either can be found by it.
        toolbar->addWidget(item)->setObjectName(QString::fromStdString(identifier));
    }
    showStatus();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Centres on the area left free by panels and docks. A window 900 by 600 in an area 1920
        // by 1040 at the origin has the centre (959, 519) and goes to (509, 219).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // The callbacks carry a weak token rather than trusting this: once lifetime_ is destroyed the
    // token has expired, and a late call does nothing.
    std::weak_ptr<int> alive = lifetime_;
    model_->onPageChange([this, alive] {
        if (!alive.expired()) queueRefresh();
    });
    receiverObservation_ = model_->receiver().observeChange([this, alive] {
        if (!alive.expired()) receiverChanged();
    });
    // Called once by hand, since a receiver that is already running may have a prompt and no
    // change would announce it.
    followPairingPrompt();
}

// Takes the observers off while the model is still there, then removes the widgets. Left to the
// base class, the central widget would be deleted only after the members, model_ among them, had
// gone.
ReceiverSettingsWindow::~ReceiverSettingsWindow() {
    model_->receiver().unobserveChange(receiverObservation_);
    // The prompt may have ended with its receiver, in which case there is nothing left to stop
    // observing.
    if (auto prompt = prompt_.lock()) prompt->unobserve(promptObservation_);
    model_->onPageChange({});
    chrome_.reset();
    // The panes go while the model they observe still lives.
    delete takeCentralWidget();
}

void ReceiverSettingsWindow::receiverChanged() {
    showStatus();
    followPairingPrompt();
    detail_->refreshAlert();
    detail_->receiverChanged();
}

void ReceiverSettingsWindow::showStatus() {
    // The badge exists only if the toolbar's list named a status item, and the QPointer turns null
    // if the badge is deleted.
    if (!status_) return;
    const ReceiverToolbarStatus status = receiverToolbarStatus(model_->receiver());
    const QString text = QString::fromStdString(status.title);
    status_->show(status.dot, text, "Status: " + text);
}

// Moves the observation to the prompt of the receiver running now, if there is one. It can be
// called on every receiver change, because an unchanged prompt returns early and keeps its
// observation.
void ReceiverSettingsWindow::followPairingPrompt() {
    ReceiverController& receiver = model_->receiver();
    StreamReceiver* running = receiver.isRunning() ? receiver.receiver()->streamReceiver() : nullptr;
    std::shared_ptr<PairingPromptModel> now = running ? running->pairingPrompt() : nullptr;
    std::shared_ptr<PairingPromptModel> followed = prompt_.lock();
    // Also true when both are null: nothing was followed, or the old prompt has expired, and there
    // is no new one.
    if (now == followed) return;
    if (followed) followed->unobserve(promptObservation_);
    // Held weakly, so the window does not keep a stopped receiver's prompt alive.
    prompt_ = now;
    promptObservation_ = 0;
    if (!now) return;
    std::weak_ptr<int> alive = lifetime_;
    promptObservation_ = now->observe([this, alive] {
        if (!alive.expired()) queueRefresh();
    });
}

void ReceiverSettingsWindow::queueRefresh() { pageRefresh_.request(); }

void ReceiverSettingsWindow::refreshPage() { detail_->refresh(); }

}  // namespace velkora
