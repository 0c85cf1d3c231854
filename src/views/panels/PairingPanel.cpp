/*
 * Keeps one pairing window for the life of the program and gives it fresh content for each
 * request. show() replaces the delegate and the view, then centres and raises the window. A
 * resolved pairing only hides it through orderOut(), while the owner's close goes through the
 * delegate, which declines the request and stops waiting for the other device.
 */
#include "views/panels/PairingPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/Log.h"
#include "views/panels/PairingPanelView.h"
#include "views/panels/PanelInFront.h"

namespace velkora::ReceiverPairingPanel {
namespace {

class PanelWindow final : public QDialog {
public:
    PanelWindow() : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
        setWindowTitle(QObject::tr("Pairing Request"));
        setModal(false);
        // thePanel keeps a raw pointer to this window and show() reuses it, so closing must only
        // hide it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAttribute(Qt::WA_QuitOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        resize(380, 240);
    }

    void setContent(ReceiverPairingPanelView* view) {
        if (content_) {
            // deleteLater() leaves the old view alive until the event loop runs, so it is detached
            // first; otherwise it could still react to the prompt and hide the window now showing
            // its successor.
            content_->detach();
            layout()->removeWidget(content_);
            content_->deleteLater();
        }
        content_ = view;
        layout()->addWidget(view);
    }

    std::shared_ptr<PanelDelegate> delegate;

    // Hiding when the pairing is over is not a close: only the owner's close reaches the delegate.
    void orderOut() { QDialog::hide(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The local copy keeps the delegate alive through the call, even if show() replaces the
        // member meanwhile.
        if (auto current = delegate) current->windowWillClose();
        event->accept();
    }
    // Escape acts like the visible Cancel button rather than closing the panel.
    void reject() override {
        // The base reject() is not called, so with no content or no active cancel button Escape
        // does nothing.
        if (auto* cancel = content_ ? content_->activeCancelButton() : nullptr) cancel->click();
    }
    // Return accepts through the default button, which does nothing while disabled.
    void accept() override {}

private:
    ReceiverPairingPanelView* content_ = nullptr;
};

PanelWindow* thePanel = nullptr;

void centre(QWidget* window) {
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // For a 1920 by 1080 area at the origin and a 380 by 240 window, the centres are (959,
        // 539) and (189, 119), which puts the top left corner at (770, 420).
        window->move(area.center() - window->rect().center());
    }
}

}  // namespace

void PanelDelegate::windowWillClose() {
    log("uiDebug: pairing panel closed reason=windowClosed");
    if (auto prompt = prompt_.lock()) {
        prompt->resolve(false, "windowClosed");
        prompt->cancelWaitingForPeer();
    }
}

// Null until the first show(); after that the same window, whether visible or hidden.
QDialog* panel() { return thePanel; }

void show(const std::shared_ptr<PairingPromptModel>& prompt) {
    if (!prompt || !prompt->pending()) return;
    log("uiDebug: pairing presentation requested peerID=" + prompt->pending()->peerID);
    if (!thePanel) thePanel = new PanelWindow();
    thePanel->delegate = std::make_shared<PanelDelegate>(prompt);
    PanelWindow* window = thePanel;
    // The callback can hold the bare window pointer because the window is never deleted once made.
    thePanel->setContent(new ReceiverPairingPanelView(prompt, [window] {
        log("uiDebug: pairing panel closed reason=resolved");
        window->orderOut();
    }));
    centre(thePanel);
    showPanelInFront(*thePanel);
    thePanel->activateWindow();
}

}  // namespace velkora::ReceiverPairingPanel
