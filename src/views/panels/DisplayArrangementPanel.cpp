/*
 * Puts one question at a time before the owner and calls the stored completion at most once for
 * it. showArrangementPanel() builds the window and schedules two steps on main_: one enables
 * Rearrange, the other declines after the timeout. Both buttons, Escape, the window's close and
 * the timeout lead to answer(), each carrying the token of the question it was made for. answer(),
 * a withdrawal and the destructor share close(), which leaves the object ready for the next
 * question.
 */
#include "views/panels/DisplayArrangementPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Log.h"
#include "views/panels/GrantButtons.h"
#include "views/panels/GrantPanelWindow.h"
#include "views/panels/PanelInFront.h"
#include "views/panels/PanelTexts.h"

namespace velkora {

// The guard's callback reads log_, which is declared before guard_ and is therefore built before
// it and destroyed after it.
DisplayArrangementPanel::DisplayArrangementPanel(Scheduler& main, LogLine log)
    : main_(main), log_(std::move(log)), guard_([this] {
          if (log_) log_(kInjectedGrantRefusedLine);
          else velkora::log(kInjectedGrantRefusedLine);
          QApplication::beep();
      }) {}

DisplayArrangementPanel::~DisplayArrangementPanel() {
    // With the completion dropped first, taking the panel down here cannot call back into whoever
    // asked.
    done_ = nullptr;
    close();
}

void DisplayArrangementPanel::showArrangementPanel(const DisplayArrangementConfirmationRequest& request,
                                                   const std::string& deviceName,
                                                   const std::map<DisplayID, std::string>& names,
                                                   DisplayArrangementConfirming::Completion done) {
    // The second caller hears at once through its own completion; the panel on screen keeps its
    // token, completion and timers.
    if (window_) return done(DisplayArrangementDecision::busy);
    const uint64_t token = request.token;
    token_ = token;
    done_ = std::move(done);

    // The token is captured by value here and in the callbacks below, so one left over from
    // question 7 does nothing once token_ is 8.
    auto* window = new GrantPanelWindow([this, token] { answer(token, DisplayArrangementDecision::deny); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint);
    window->setWindowTitle(QObject::tr("Display Arrangement"));
    window->setFixedWidth(420);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(panelHeading(
        QObject::tr("%1 wants to rearrange this computer's displays").arg(QString::fromStdString(deviceName)), window));
    auto* moves = new QVBoxLayout;
    moves->setSpacing(3);
    for (const std::string& line : confirmationLines(request, kShownChanges, names)) {
        auto* change = new QLabel(QString::fromStdString(line), window);
        change->setObjectName("change");
        change->setTextFormat(Qt::PlainText);
        change->setWordWrap(true);
        moves->addWidget(change);
    }
    texts->addLayout(moves);
    texts->addWidget(panelNote(QObject::tr("The new arrangement is used right away and goes back after %1 seconds "
                                           "unless the device keeps it.").arg(15),
                               window));
    layout->addLayout(texts);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* deny = window->addButton(QObject::tr("Don't Allow"), "deny");
    QObject::connect(deny, &QPushButton::clicked, window, [this, token] { answer(token, DisplayArrangementDecision::deny); });
    window->escape = [this, token] { answer(token, DisplayArrangementDecision::deny); };
    auto* rearrange = new GrantButton(QObject::tr("Rearrange"), [this, token] { answer(token, DisplayArrangementDecision::allow); },
                                      {}, window);
    rearrange->setObjectName("allow");
    rearrange->setEnabled(false);
    buttons->addWidget(deny);
    buttons->addWidget(rearrange);
    buttons->addStretch();
    layout->addLayout(buttons);

    window_ = window;
    // A click meant for whatever was under the pointer when the panel appeared must not rearrange.
    arming_ = std::make_unique<ArmsAfterDelay>(main_, [this, button = QPointer<QPushButton>(rearrange)] {
        // Runs later from the scheduler, so the button is held by a QPointer, which turns null if
        // the window has deleted it.
        if (button) button->setEnabled(arming_->armed());
    });
    arming_->appeared(std::to_string(token));
    timeout_ = main_.schedule(kTimeout, [this, token] { answer(token, DisplayArrangementDecision::deny); });
    guard_.guard(*window, [window, button = QPointer<QPushButton>(rearrange)](QPoint at) {
        return anyGrantAt(*window, {button.data()}, at);
    });
    window->adjustSize();
    if (place) place(*window);
    else showPanelInFront(*window);
    window->raise();
}

void DisplayArrangementPanel::dismissArrangementPanel(uint64_t token) {
    // A withdrawal that arrives late, for a question already answered or replaced, must not take
    // down the panel now showing.
    if (!window_ || token != token_) return;
    done_ = nullptr;  // a withdrawn question has no answer
    close();
}

void DisplayArrangementPanel::answer(uint64_t token, DisplayArrangementDecision decision) {
    if (!done_ || token != token_) return;  // answered, withdrawn or replaced
    // Emptying done_ before closing makes a close event or a second click find nothing to answer.
    // The completion runs last, when window_ is already null, so it can show the next question
    // without getting busy back.
    auto done = std::exchange(done_, nullptr);
    close();
    done(decision);
}

void DisplayArrangementPanel::close() {
    if (timeout_) timeout_->cancel();
    timeout_ = nullptr;
    arming_.reset();
    // The members are reset before the window closes, so code that runs during the close already
    // sees no panel.
    QWidget* window = window_.data();
    window_ = nullptr;
    token_ = 0;
    if (!window) return;
    // The program is closing the window here, so its close event must not count as the owner's
    // refusal. WA_DeleteOnClose deletes through the event loop, so a button whose click led here
    // outlives its own handler.
    static_cast<GrantPanelWindow*>(window)->forgetClose();
    window->close();
}

}  // namespace velkora
