/*
 * Puts a device's request to move displays before the owner and reports the decision through a
 * completion. Showing a question stores its token and completion and builds a window that deletes
 * itself on closing. Both buttons and the window's close handler lead to `answer`, which takes the
 * completion, tears the window down and only then calls it. Withdrawing the question or destroying
 * the panel drops the completion uncalled.
 */
#include "views/DisplayArrangementPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Log.h"
#include "views/GrantPanelWindow.h"

namespace velkora {

// The lambda reads `log_` through `this`; `log_` is declared before `guard_`, so it is built
// earlier and destroyed later than the guard that calls it.
DisplayArrangementPanel::DisplayArrangementPanel(LogLine log)
    : log_(std::move(log)), guard_([this] {
          if (log_) log_(kInjectedGrantRefusedLine);
          else velkora::log(kInjectedGrantRefusedLine);
          QApplication::beep();
      }) {}

DisplayArrangementPanel::~DisplayArrangementPanel() {
    done_ = nullptr;
    close();
}

void DisplayArrangementPanel::showArrangementPanel(const DisplayArrangementConfirmationRequest& request,
                                                   const std::string& deviceName,
                                                   const std::map<DisplayID, std::string>& names,
                                                   DisplayArrangementConfirming::Completion done) {
    // The question on screen keeps its token and completion; only the newcomer hears `busy`.
    if (window_) return done(DisplayArrangementDecision::busy);
    token_ = request.token;
    done_ = std::move(done);

    auto* window = new GrantPanelWindow([this] { answer(DisplayArrangementDecision::deny); });
    // The window has no parent, so closing it is what frees it; `window_` is a `QPointer` and
    // turns null by itself when that happens.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The panel appears without taking the focus from the window the owner is working in.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QObject::tr("Display Arrangement"));
    auto* layout = new QVBoxLayout(window);
    auto* heading = new QLabel(QObject::tr("“%1” wants to rearrange this computer's displays.")
                                   .arg(QString::fromStdString(deviceName)),
                               window);
    heading->setObjectName("heading");
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    for (const std::string& line : confirmationLines(request, kShownChanges, names)) {
        auto* change = new QLabel(QString::fromStdString(line), window);
        change->setObjectName("change");
        layout->addWidget(change);
    }
    auto* note = new QLabel(QObject::tr("The new arrangement is undone after 15 seconds unless the device keeps it."), window);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* deny = window->addButton(QObject::tr("Don't Allow"), "deny");
    auto* allow = window->addButton(QObject::tr("Allow"), "allow");
    // With `window` as the context object, both connections end when the window is destroyed.
    QObject::connect(deny, &QPushButton::clicked, window, [this] { answer(DisplayArrangementDecision::deny); });
    QObject::connect(allow, &QPushButton::clicked, window, [this] { answer(DisplayArrangementDecision::allow); });
    buttons->addWidget(deny);
    buttons->addWidget(allow);
    layout->addLayout(buttons);

    window_ = window;
    // Guarded before it is shown, so its buttons are never on screen without the guard.
    guard_.guard(*window);
    window->show();
    window->raise();
}

void DisplayArrangementPanel::dismissArrangementPanel(uint64_t token) {
    // A late withdrawal must not take down a newer question: with token 7 on screen, a call for 6
    // changes nothing.
    if (!window_ || token != token_) return;
    done_ = nullptr;  // a withdrawn question has no answer
    close();
}

// Emptying `done_` first means a question is answered at most once, even if closing leads back
// here. The completion runs last, when `window_` is already null, so it may show the next question
// without being told `busy`.
void DisplayArrangementPanel::answer(DisplayArrangementDecision decision) {
    auto done = std::exchange(done_, nullptr);
    close();
    if (done) done(decision);
}

// The members are reset before the window closes, so a nested call finds no window and returns.
// The cast holds because `showArrangementPanel` is the only place that sets `window_`, always to a
// `GrantPanelWindow`.
void DisplayArrangementPanel::close() {
    QWidget* window = window_.data();
    window_ = nullptr;
    token_ = 0;
    if (!window) return;
    static_cast<GrantPanelWindow*>(window)->forgetClose();
    window->close();
}

}  // namespace velkora
