/*
 * Builds the settings window around its model and keeps the toolbar and the detail pane in step
 * with the controllers. The constructor fills the page context, makes the panes, then the
 * navigation chrome and the toolbar, and registers its observers last, when all they touch exists.
 * Changes from the sender controller and the clipboard hub go through a queued refresh, while
 * receiver changes are drawn at once. The destructor undoes this in an order that keeps the model
 * alive longest.
 */
#include "views/settings/SettingsWindow.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include "clipboard/ClipboardHub.h"
#include "devices/controller/SenderController.h"
#include "foundation/Log.h"
#include "receiver/role/ReceiverController.h"
#include "settings/window/SettingsToolbarItems.h"
#include "settings/window/ToolbarStatus.h"
#include "views/settings/SettingsDetailPane.h"
#include "views/settings/SettingsNavigationChrome.h"
#include "views/settings/SettingsSidebar.h"
#include "views/settings/SettingsSymbols.h"
#include "views/settings/SettingsToolbarStatusView.h"

namespace velkora {

namespace {

constexpr int kFixedSpace = 8;

}  // namespace

// The page context is filled from model_, not from the parameter, which has been moved from by
// then. This relies on model_ being declared before pageContext_ in the class.
SettingsWindow::SettingsWindow(std::unique_ptr<SettingsWindowModel> model, std::function<void()> quit)
    : model_(std::move(model)),
      pageContext_{model_->controller(), model_->navigation(), model_->defaults(), model_->mirrorPicker(), model_->remoteFiles(),
                   model_->permissions(),
                   [](const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); },
                   model_->systemParts(), model_->privacyShield(), model_->receiverPages(), model_->clipboard(),
                   model_->displayRole(), model_->devicePairing(), model_->devicesState(),
                   model_->remoteAccess(), {}} {
    setWindowTitle(QString::fromStdString(SettingsWindowModel::windowTitle()));
    setAttribute(Qt::WA_DeleteOnClose, false);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    sidebar_ = new SettingsSidebar(model_->navigation(), std::move(quit), splitter_);
    // The desktop's display settings, started on their own: by their absolute path, without a shell.
    pageContext_.arrangeDisplays.open = [](const DisplaySettingsProgram& program) {
        QStringList arguments;
        for (const auto& argument : program.arguments) arguments << QString::fromStdString(argument);
        // Success here means only that the program was started; it runs on its own and its exit
        // code isn't seen.
        if (QProcess::startDetached(QString::fromStdString(program.path), arguments)) log("arrangeDisplays: started " + program.path);
        else log("arrangeDisplays: could not start " + program.path);
    };
    // A page's note: over the window, with its one button; it goes by itself once closed.
    pageContext_.system.showNote = [this](const std::string& title, const std::string& button) {
        // The title serves as both the window title and the text. NoButton keeps the box from
        // getting a standard button besides the one added below.
        auto* note = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(title),
                                     QMessageBox::NoButton, this);
        note->setObjectName("settingsPageNote");
        // With the reject role, Escape and the title bar's close button count as this button.
        note->addButton(QString::fromStdString(button), QMessageBox::RejectRole);
        note->setAttribute(Qt::WA_DeleteOnClose);
        // Blocks only this window, and show() returns at once, so the calling page isn't held up
        // while the note is open.
        note->setWindowModality(Qt::WindowModal);
        note->show();
    };
    // Both callbacks of the context are set before the pane receives it.
    detail_ = new SettingsDetailPane(pageContext_, model_->receiver(), splitter_);
    placeSettingsPanes(*this, *splitter_, sidebar_, detail_);
    resize(SettingsWindowModel::kContentWidth, SettingsWindowModel::kContentHeight);
    setMinimumSize(SettingsWindowModel::kMinimumWidth, SettingsWindowModel::kMinimumHeight);
    // Asks for 190 + 30 = 220 for the sidebar. The two sizes add up to more than the window's
    // width, and the splitter shares out the difference by their weights.
    splitter_->setSizes({SettingsSidebar::kMinimumWidth + 30, width()});
    // Has to exist before configureToolbar(), which asks it for the back and forward segments and
    // the title.
    chrome_ = std::make_unique<SettingsNavigationChrome>(model_->navigation(), this);
    configureToolbar();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out desktop panels, so the window is centred in the space it
        // can really use.
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // The observers hold `this` but only a weak pointer to lifetime_, and do nothing once it has
    // expired. A call that arrives after the window is gone therefore doesn't touch it.
    std::weak_ptr<int> alive = lifetime_;
    controllerObservation_ = model_->controller().observeWillChange([this, alive] {
        if (!alive.expired()) queueControllerRefresh();
    });
    // The hub announces from inside its own calls, some made by the page's controls: drawn once they return.
    if (ClipboardHub* hub = model_->clipboard())
        clipboardObservation_ = hub->observe([this, alive] {
            if (!alive.expired()) queueControllerRefresh();
        });
    if (ReceiverController* receiver = model_->receiver())
        receiverObservation_ = receiver->observeChange([this, alive] {
            if (alive.expired()) return;
            // While this computer is a display the header says what its receiver's status line says.
            if (status_) status_->show(toolbarStatus(model_->controller(), model_->receiver()));
            detail_->refreshAlert();
            detail_->receiverChanged();
        });
}

// Observers go first, while the controllers they were registered with are still reachable through
// the model. Left to the base class, child widgets would be deleted only after the members, model_
// among them, so the chrome and the panes are removed here by hand.
SettingsWindow::~SettingsWindow() {
    model_->controller().unobserveWillChange(controllerObservation_);
    if (ReceiverController* receiver = model_->receiver()) receiver->unobserveChange(receiverObservation_);
    if (ClipboardHub* hub = model_->clipboard()) hub->unobserve(clipboardObservation_);
    chrome_.reset();
    // The panes go while the model they observe still lives.
    delete takeCentralWidget();
}

void SettingsWindow::configureToolbar() {
    // If the model says no, toolbar_ and status_ stay null, which is why the refresh code checks
    // both.
    if (!model_->configureToolbar()) return;
    toolbar_ = addToolBar("Settings");
    toolbar_->setObjectName(toolbar::kToolbarIdentifier);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    // The context menu and the toggle action are the main window's usual ways to hide a toolbar;
    // both are closed off so that it stays in view.
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->toggleViewAction()->setEnabled(false);
    // Remembers the state the items are built for; controllerChanged() compares against it.
    keepAvailableShown_ = model_->controller().keepHostAvailableActive();
    showToolbarItems(toolbar::defaultItems(keepAvailableShown_));
}

// Makes the widget for one identifier, with the toolbar as its parent. An identifier that matches
// none of the named items gives an empty spacer: one that expands for kFlexibleSpace, otherwise
// one 8 wide.
QWidget* SettingsWindow::makeToolbarItem(const std::string& identifier) {
    if (identifier == toolbar::kTrackingSeparator) {
        trackingSeparator_ = new SidebarTrackingSeparator(sidebar_, toolbar_);
        return trackingSeparator_;
    }
    if (identifier == toolbar::kDetailLeading) return chrome_->makeSegments(toolbar_);
    if (identifier == toolbar::kDetailTitle) return chrome_->makeTitle(toolbar_);
    if (identifier == toolbar::kDetailStatus) {
        status_ = new SettingsToolbarStatusView(toolbar_);
        // Filled at once, because the item may be made anew long after the last change was
        // announced.
        status_->show(toolbarStatus(model_->controller(), model_->receiver()));
        return status_;
    }
    if (identifier == toolbar::kDetailKeepAvailable) {
        // Not kept in a member: its text and colour are fixed, and the pill is added or removed as
        // a whole.
        auto* pill = new StatusBadge(toolbar_);
        pill->show(StatusDotColor::green, kKeepingAvailableText, kKeepingAvailableText);
        return pill;
    }
    auto* space = new QWidget(toolbar_);
    if (identifier == toolbar::kFlexibleSpace) space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    else space->setFixedWidth(kFixedSpace);
    return space;
}

// Walks the present items and the wanted list together; `kept` is always a leading part of the
// wanted list. Going from A, B, C to A, B, P, C keeps A and B, deletes C because P is wanted
// there, then appends P and a new C. An item after an insertion is thus a new widget, and pointers
// to the old one must not be held; status_ and trackingSeparator_ are QPointers, which become null
// by themselves.
void SettingsWindow::showToolbarItems(const std::vector<std::string>& identifiers) {
    std::vector<std::pair<std::string, QAction*>> kept;
    size_t next = 0;
    for (auto& [identifier, action] : toolbarItems_) {
        if (next < identifiers.size() && identifiers[next] == identifier) {
            kept.emplace_back(identifier, action);
            ++next;
        } else {
            toolbar_->removeAction(action);
            delete action;  // and the item's widget with it
        }
    }
    // addWidget() can only append, so whatever the walk didn't match is made here in the wanted
    // order.
    for (; next < identifiers.size(); ++next) {
        QWidget* item = makeToolbarItem(identifiers[next]);
        item->setObjectName(QString::fromStdString(identifiers[next]));
        QAction* action = toolbar_->addWidget(item);
        action->setObjectName(QString::fromStdString(identifiers[next]));
        kept.emplace_back(identifiers[next], action);
    }
    // Replaced only now, since the first loop iterates over the old list.
    toolbarItems_ = std::move(kept);
}

void SettingsWindow::queueControllerRefresh() { controllerRefresh_.request(); }

void SettingsWindow::controllerChanged() {
    SenderController& controller = model_->controller();
    if (status_) status_->show(toolbarStatus(controller, model_->receiver()));
    const bool keepAvailable = controller.keepHostAvailableActive();
    // Rebuilds items only when the state flips, not on every announcement.
    if (toolbar_ && keepAvailable != keepAvailableShown_) {
        keepAvailableShown_ = keepAvailable;
        std::vector<std::string> identifiers;
        // Starts from the items now shown rather than from the defaults, so the pill is added to
        // or taken from the present arrangement.
        for (const auto& [identifier, action] : toolbarItems_) identifiers.push_back(identifier);
        showToolbarItems(toolbar::itemsForKeepAvailable(std::move(identifiers), keepAvailable));
    }
    detail_->refresh();
}

}  // namespace velkora
