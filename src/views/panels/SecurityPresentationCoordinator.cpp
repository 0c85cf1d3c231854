/*
 * Shows pending requests in reusable windows and routes the owner's answers back to the prompts
 * they came from. A show method makes its window on first use, points the window's close and
 * Escape hooks at the new request, swaps in a fresh view, hands the guard a test for that view's
 * grant buttons and then places the window. The hooks are replaced with every request because the
 * window outlives its views. Files questions also pass through a timer that separates one answer
 * from the next question. Forgetting a device uses a separate message box that is deleted after
 * its answer.
 */
#include "views/panels/SecurityPresentationCoordinator.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "foundation/Log.h"
#include "platform/displays/MonitorListing.h"
#include "views/panels/FilesConsentPanelView.h"
#include "views/panels/GrantButtons.h"
#include "views/panels/InputControlRequestPanelView.h"
#include "views/panels/PanelInFront.h"
#include "views/panels/PairingPanelView.h"
#include "views/panels/SessionApprovalPanelView.h"

namespace velkora {

// A security panel's window: closing it and Escape run the panel's refusal; hiding it when its question
// is over is not a close.
class SecurityPanelWindow final : public QWidget {
public:
    explicit SecurityPanelWindow(const QString& title)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::CustomizeWindowHint) {
        setWindowTitle(title);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Closing just hides the window, so the coordinator's pointer stays valid and the next
        // request reuses it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        // Without this, closing a panel as the last visible window could end the application.
        setAttribute(Qt::WA_QuitOnClose, false);
        keepShieldUnder(*this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window takes its layout's size hint and cannot be resized by hand, so it follows the
        // size of whichever view is swapped in.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    std::function<void()> closed;
    std::function<void()> escape;

    void setContent(QWidget* content) {
        if (content_) {
            layout()->removeWidget(content_);
            content_->hide();
            // Deletion waits for the event loop because the swap may be started from a handler of
            // the old view, which must return before its widget goes.
            content_->deleteLater();
        }
        content_ = content;
        layout()->addWidget(content);
        content->show();  // a panel on screen shows its new content at once
    }
    QWidget* content() const { return content_; }

protected:
    // Only a real close comes through here; hide() sends no close event, which is how an answered
    // panel can disappear without also running its refusal.
    void closeEvent(QCloseEvent* event) override {
        if (closed) closed();
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Escape stops here when a hook is set; without one it goes on to QWidget like other keys.
        if (event->key() == Qt::Key_Escape && escape) return escape();
        QWidget::keyPressEvent(event);
    }

private:
    QPointer<QWidget> content_;
};

// The pairing guard does more than report: it also calls pairingRefused_, read at that moment, so
// the one callback set here reaches whichever pairing view was installed last. The other three
// guards only report.
SecurityPresentationCoordinator::SecurityPresentationCoordinator(Scheduler& main, ScreenDisplayResolver resolve)
    : main_(main), resolve_(std::move(resolve)), guard_([this] {
          reportInjectedGrant();
          if (pairingRefused_) pairingRefused_();
      }),
      approvalGuard_([] { reportInjectedGrant(); }), filesGuard_([] { reportInjectedGrant(); }),
      controlRequestGuard_([] { reportInjectedGrant(); }) {}

// The windows have no Qt parent, so they are deleted here, and a panel never made is a null
// pointer, which delete ignores. The pending files timer is cancelled because its callback uses
// this object.
SecurityPresentationCoordinator::~SecurityPresentationCoordinator() {
    delete pairing_.data();
    delete approval_.data();
    if (filesNext_) filesNext_->cancel();
    delete files_.data();
    delete controlRequest_.data();
}

QWidget* SecurityPresentationCoordinator::pairingPanel() const { return pairing_.data(); }
QWidget* SecurityPresentationCoordinator::approvalPanel() const { return approval_.data(); }
QWidget* SecurityPresentationCoordinator::filesPanel() const { return files_.data(); }

// Runs for a new question, after an answer and from the timer. Any waiting timer is dropped first,
// so at most one delayed show is pending and the newest call decides what happens.
void SecurityPresentationCoordinator::showFilesRequest(FilesConsentPrompt& prompt) {
    if (filesNext_) filesNext_->cancel();
    filesNext_ = nullptr;
    const auto shown = prompt.shown();
    // filesAnswered_ is true only while decide() runs. If question A is answered with B waiting
    // and decide() calls back into this method, the panel hides and B is scheduled 400 ms later;
    // by then the flag is false again and B is shown.
    if (!shown || filesAnswered_) {
        if (files_) files_->hide();
        // After an answer the next question comes a moment later, so that a second click cannot land on it.
        if (shown)
            filesNext_ = main_.schedule(kFilesNextDelay, [this, &prompt] {
                filesNext_ = nullptr;
                showFilesRequest(prompt);
            });
        return;
    }
    if (!files_) files_ = new SecurityPanelWindow(QObject::tr("Files Request"));
    SecurityPanelWindow* window = files_.data();
    auto* view = new FilesConsentPanelView(
        *shown,
        [this, &prompt, id = shown->id](FilesConsentDecision decision) {
            // The flag must be set before decide() and cleared after it, since it is how a nested
            // showFilesRequest() tells an answer from an ordinary update. The captured id ties the
            // decision to the question this view was built for, even if the prompt has moved on.
            filesAnswered_ = true;
            prompt.decide(id, decision);
            filesAnswered_ = false;
        },
        main_);
    // Refused once the close is over, so that a next question can show the panel again.
    window->closed = [view = QPointer<FilesConsentPanelView>(view)] {
        if (!view) return;
        QMetaObject::invokeMethod(
            view, [view] { if (view) view->refuse(); }, Qt::QueuedConnection);
    };
    window->escape = [view = QPointer<FilesConsentPanelView>(view)] {
        if (view) view->escape();
    };
    window->setContent(view);
    // Handed over again for each view, so the test looks at the buttons now on screen. The view is
    // held weakly and may be gone when the test runs; then no point counts as a grant button.
    filesGuard_.guard(*window, [view = QPointer<FilesConsentPanelView>(view), window](QPoint at) {
        return view && anyGrantAt(*window, {view->grantButtons().begin(), view->grantButtons().end()}, at);
    });
    place(*window);
}

QWidget* SecurityPresentationCoordinator::controlRequestPanel() const { return controlRequest_.data(); }

void SecurityPresentationCoordinator::showControlRequestPanel(const std::shared_ptr<InputControlRequestPromptModel>& prompt) {
    if (!prompt || !prompt->pending()) return;
    if (!controlRequest_) controlRequest_ = new SecurityPanelWindow(QObject::tr("Control Request"));
    SecurityPanelWindow* window = controlRequest_.data();
    // The window can outlive the request, so its close hook holds the prompt weakly and does
    // nothing once the prompt is gone.
    std::weak_ptr<InputControlRequestPromptModel> weak = prompt;
    window->closed = [weak] {
        // The pending() check keeps a close that comes after an answer from resolving the request
        // a second time.
        if (auto p = weak.lock(); p && p->pending()) p->resolve(InputControlRequestDecision::notNow, "windowClosed");
    };
    auto* view = new InputControlRequestPanelView(prompt, [window] { window->hide(); }, main_);
    window->escape = [view = QPointer<InputControlRequestPanelView>(view)] {
        if (view) view->answer(InputControlRequestDecision::notNow);
    };
    if (auto* old = qobject_cast<InputControlRequestPanelView*>(window->content())) old->detach();
    window->setContent(view);
    controlRequestGuard_.guard(*window, [view = QPointer<InputControlRequestPanelView>(view), window](QPoint at) {
        return view && anyGrantAt(*window, {view->grantButtons().begin(), view->grantButtons().end()}, at);
    });
    place(*window);
}

// The prompt may hold several waiting requests, and the view moves through them by itself, so this
// is needed to open the panel and not for each request in the queue.
void SecurityPresentationCoordinator::showSessionApprovalPanel(const std::shared_ptr<SessionApprovalPromptModel>& prompt) {
    if (!prompt || !prompt->currentApproval()) return;
    if (!approval_) approval_ = new SecurityPanelWindow(QObject::tr("Display Request"));
    SecurityPanelWindow* window = approval_.data();
    std::weak_ptr<SessionApprovalPromptModel> weak = prompt;
    // Closing the panel rejects the request on show for this session only.
    window->closed = [weak] {
        auto p = weak.lock();
        if (!p) return;
        // The request is looked up at the time of the close, so if A was answered and B has taken
        // its place, closing rejects B.
        if (auto current = p->currentApproval()) p->decide(SenderApprovalDecision::rejectForSession, current->id);
    };
    auto* view = new SessionApprovalPanelView(prompt, [window] { window->hide(); }, main_);
    window->escape = [view = QPointer<SessionApprovalPanelView>(view)] {
        if (view) view->answer(SenderApprovalDecision::rejectForSession);
    };
    // setContent() deletes the old view only later. Until then it could still hear from its prompt
    // and, finding nothing left there, hide the window that now shows the new request; detach()
    // cuts both links first.
    if (auto* old = qobject_cast<SessionApprovalPanelView*>(window->content())) old->detach();
    window->setContent(view);
    approvalGuard_.guard(*window, [view = QPointer<SessionApprovalPanelView>(view), window](QPoint at) {
        return view && anyGrantAt(*window, {view->grantButtons().begin(), view->grantButtons().end()}, at);
    });
    place(*window);
}

// The excluded displays are asked for on every placement, because sessions come and go while the
// panels are reused. With no callback set, no display is excluded.
void SecurityPresentationCoordinator::place(QWidget& panel) {
    placeSecurityPanel(panel, excludedDisplayIDs ? excludedDisplayIDs() : std::set<DisplayID>{}, resolve_);
}

void SecurityPresentationCoordinator::showPairingPanel(const std::shared_ptr<PairingPromptModel>& prompt) {
    if (!prompt || !prompt->pending()) return;
    log("uiDebug: pairing presentation requested peerID=" + prompt->pending()->peerID);
    if (!pairing_) {
        pairing_ = new SecurityPanelWindow(QObject::tr("Pairing Request"));
        log("uiDebug: pairing panel created id=" + std::to_string(reinterpret_cast<uintptr_t>(pairing_.data())));
    }
    SecurityPanelWindow* window = pairing_.data();
    std::weak_ptr<PairingPromptModel> weak = prompt;
    window->closed = [weak] {
        log("uiDebug: pairing panel closed reason=windowClosed");
        // Closing answers a pending pairing with a refusal and also ends a wait for the other
        // side, so the same hook serves before and after the owner's own answer.
        if (auto p = weak.lock()) {
            p->resolve(false, "windowClosed");
            p->cancelWaitingForPeer();
        }
    };
    auto* view = new ReceiverPairingPanelView(prompt, [window] {
        log("uiDebug: pairing panel closed reason=resolved");
        window->hide();
    }, nullptr, &main_);
    view->setFixedWidth(380);
    window->escape = [view] {
        // Escape presses whichever cancel button the view has active, so it follows the same path
        // as a click; with none active it does nothing.
        if (auto* cancel = view->activeCancelButton()) cancel->click();
    };
    // Stored in a member because the pairing guard's callback is fixed in the constructor while
    // the views change. A view already deleted is skipped.
    pairingRefused_ = [view = QPointer<ReceiverPairingPanelView>(view)] {
        if (view) view->grantRefused();
    };
    if (auto* old = qobject_cast<ReceiverPairingPanelView*>(window->content())) old->detach();
    window->setContent(view);
    guard_.guard(*window, [view = QPointer<ReceiverPairingPanelView>(view), window](QPoint at) {
        return view && anyGrantAt(*window, {view->acceptButton()}, at);
    });
    place(*window);
    log(std::string("uiDebug: pairing panel orderedFront visible=") + (window->isVisible() ? "true" : "false") +
        " keyWindow=" + (window->isActiveWindow() ? "true" : "false"));
}

void SecurityPresentationCoordinator::confirmForget(const std::string& peerID, const std::string& name,
                                                    std::function<void(bool forget)> answered) {
    log("uiDebug: forget presentation requested peerID=" + peerID);
    // forgetAlert_ empties itself when the alert is deleted, which lets the next question through
    // without any reset here.
    if (forgetAlert_) {
        log("uiDebug: forget presentation skipped reason=alreadyPresenting");
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QObject::tr("Forget %1?").arg(QString::fromStdString(name)),
                                  QObject::tr("Forget %1?").arg(QString::fromStdString(name)));
    alert->setTextFormat(Qt::PlainText);  // the name is the device's own
    alert->setInformativeText(QObject::tr("This removes trust, connection hints, and wake metadata for this device. "
                                          "It must be re-paired to connect again."));
    QPushButton* forget = alert->addButton(QObject::tr("Forget Device"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so forgetting takes a deliberate choice of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, forget, answered = std::move(answered)] {
        // Anything but the forget button counts as no, including closing the alert.
        const bool confirmed = alert->clickedButton() == forget;
        if (answered) answered(confirmed);
    });
    forgetAlert_ = alert;
    // open() returns at once, so the caller gets the answer later through `answered` and must not
    // expect it when this method returns.
    alert->open();
    alert->raise();
    alert->activateWindow();
    log("uiDebug: forget panel visible=true");
}

// The returned function shares ownership of the listing and queries it on each call, so monitors
// plugged in later are found. A missing listing, a failed query or no match gives no display, and
// placement then treats that screen as allowed.
ScreenDisplayResolver monitorScreenResolver(std::shared_ptr<MonitorListing> monitors) {
    return [monitors = std::move(monitors)](const QScreen& screen) -> std::optional<DisplayID> {
        if (!monitors) return std::nullopt;
        auto listed = monitors->monitors();
        if (!listed) return std::nullopt;
        const QRect logical = screen.geometry();
        const qreal ratio = screen.devicePixelRatio();
        // Qt gives a screen's size in scaled units but its corner in native pixels, so only the
        // size is multiplied. A screen at (1920, 0) of 1280 by 720 with ratio 1.5 becomes 1920 by
        // 1080 at the same corner. Rounding matters because the comparison below is exact.
        const PixelRect pixels{logical.x(), logical.y(), int(qRound(logical.width() * ratio)),
                               int(qRound(logical.height() * ratio))};
        for (const MonitorDescription& m : *listed)
            if (m.pixels == pixels) return m.displayID;
        return std::nullopt;
    };
}

}  // namespace velkora
