/*
 * Keeps one reusable window in step with the receiver's invitation state, showing either the
 * question with its answers or the waiting card. The static show() creates the window or points it
 * at a new receiver, then refresh() reads what is pending and decides whether it appears or hides.
 * Answers go straight to the receiver by invitation id, and that id is remembered so the same
 * invitation is not shown again while it is still published. Hiding and closing are kept apart:
 * only a close reaches the delegate.
 */
#include "views/panels/ReceiverSessionInvitationPanel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "views/panels/GrantButtons.h"
#include "views/panels/SecurityPanelContent.h"

namespace velkora {
namespace {

// Does not own the window. It is set by the static show() and cleared by the destructor, so a
// destroyed panel is replaced at the next request.
ReceiverSessionInvitationPanel* theInvitationPanel = nullptr;

constexpr int kInvitationContentWidth = 360;

}  // namespace

// The callback is moved into the button's connection and may be empty, in which case Cancel does
// nothing.
SessionInvitationWaitingCard::SessionInvitationWaitingCard(std::function<void()> onCancel, QWidget* parent)
    : QFrame(parent) {
    setObjectName("sessionInvitationWaitingCard");
    setStyleSheet("#sessionInvitationWaitingCard { background: palette(alternate-base); border-radius: 14px; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);  // busy, with no amount
    spinner->setTextVisible(false);
    spinner->setFixedWidth(24);
    spinner->setAccessibleName({});
    row->addWidget(spinner);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);  // a device's name is its own bytes
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    row->addSpacing(8);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel) onCancel();
    });
    row->addWidget(cancel);
}

void SessionInvitationWaitingCard::setPeerName(const std::string& peerName) {
    text_->setText(tr("Waiting for %1 to accept\u2026").arg(QString::fromStdString(peerName)));
    // Screen readers get the same sentence as the label, so it has to be updated with each name.
    setAccessibleName(text_->text());
}

// The delegate gets its own weak copy of the receiver, so whoever changes receiver_ later must
// replace the delegate too.
ReceiverSessionInvitationPanel::ReceiverSessionInvitationPanel(std::weak_ptr<InvitationAnswering> receiver,
                                                               Scheduler& arming, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), receiver_(receiver),
      delegate_(std::make_unique<InvitationPanelDelegate>(receiver)),
      arming_(std::make_unique<ArmsAfterDelay>(arming, [this] { updateGrants(); })) {
    setWindowTitle(tr("Display Request"));
    // Closing only hides the window, which keeps the run's pointer valid for the next request. The
    // next attribute keeps this window from counting when Qt decides whether the last window has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window follows the layout's size hint, so it shrinks and grows as the approval part and
    // the waiting card replace each other.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    approval_ = new QWidget(this);
    // The extra 48 is the left and right margins of 24 each: the widget is 408 wide, and its
    // content keeps the 360 the waiting card has.
    approval_->setFixedWidth(kInvitationContentWidth + 48);
    auto* column = new QVBoxLayout(approval_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    auto* header = new QVBoxLayout();
    header->setSpacing(6);
    title_ = securityPanelText({}, false, approval_);
    title_->setObjectName("invitationPeer");
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_);
    mode_ = securityPanelText({}, true, approval_);
    header->addWidget(mode_);
    column->addLayout(header);

    auto* allow = new QHBoxLayout();
    allow->setSpacing(8);
    for (auto [text, decision] : {std::pair{tr("Allow"), ReceiverApprovalDecision::allow},
                                  std::pair{tr("Allow Permanently"), ReceiverApprovalDecision::allowPermanently}}) {
        // Each button's callback keeps its own copy of the decision, since the loop variable is
        // gone by the time of a click.
        auto* button = new GrantButton(text, [this, chosen = decision] { answer(chosen); }, {}, approval_);
        // Only the two admitting buttons go in this list. The reject buttons stay out of it, so
        // refusing is possible at once, without the delay.
        grants_.push_back(button);
        allow->addWidget(button);
    }
    column->addLayout(allow);
    auto* divider = new QFrame(approval_);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* reject = new QHBoxLayout();
    reject->setSpacing(8);
    for (auto [text, decision] : {std::pair{tr("Reject for This Session"), ReceiverApprovalDecision::rejectForSession},
                                  std::pair{tr("Reject Permanently"), ReceiverApprovalDecision::rejectPermanently}}) {
        auto* button = new QPushButton(text, approval_);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, chosen = decision] { answer(chosen); });
        if (decision == ReceiverApprovalDecision::rejectPermanently) {
            QPalette red = button->palette();
            red.setColor(QPalette::ButtonText, Qt::red);
            button->setPalette(red);
        }
        reject->addWidget(button);
    }
    column->addLayout(reject);
    outer->addWidget(approval_);

    waiting_ = new SessionInvitationWaitingCard([this] { cancelAwaiting(); }, this);
    waiting_->setFixedWidth(kInvitationContentWidth);
    outer->addWidget(waiting_);
    refresh();
}

ReceiverSessionInvitationPanel::~ReceiverSessionInvitationPanel() {
    // The constructor is public, so a panel made directly may be destroyed while the run's own
    // lives on; the test keeps that pointer intact.
    if (theInvitationPanel == this) theInvitationPanel = nullptr;
}

// An expired receiver counts as having nothing waiting. Both parts may end up hidden, and the
// result then tells show() to hide the window.
bool ReceiverSessionInvitationPanel::refresh() {
    auto receiver = receiver_.lock();
    auto pending = receiver ? receiver->pendingSessionApproval() : std::nullopt;
    auto awaited = receiver ? receiver->awaitingSenderApprovalName() : std::nullopt;
    // After "a" is answered, a refresh that still finds "a" published drops it, while "b" is shown
    // as usual. The remembered id stays until another answer overwrites it; before the first
    // answer it is empty and matches nothing.
    if (pending && pending->id == answeredInvitation_) pending.reset();
    shownInvitation_ = pending ? std::optional(pending->id) : std::nullopt;
    if (pending) {
        title_->setText(QString::fromStdString(pending->requestTitle()));
        mode_->setText(QString::fromStdString(pending->modeDescription()));
    }
    if (awaited) waiting_->setPeerName(*awaited);
    approval_->setVisible(pending.has_value());
    // A question for the local user takes precedence; the waiting card appears only when none is
    // left.
    waiting_->setVisible(!pending && awaited);
    // The timer learns of the invitation before updateGrants() reads armed(), so a new question
    // does not inherit the enabled buttons of the previous one.
    arming_->show(shownInvitation_);
    updateGrants();
    adjustSize();
    return pending || awaited;
}

void ReceiverSessionInvitationPanel::updateGrants() {
    for (QPushButton* button : grants_) button->setEnabled(arming_->armed());
}

// With no panel yet and the receiver already gone, nothing is created. The scheduler is used only
// when the panel is made; later calls keep the first one.
void ReceiverSessionInvitationPanel::show(std::weak_ptr<InvitationAnswering> receiver, Scheduler& arming) {
    if (!theInvitationPanel) {
        if (receiver.expired()) return;
        theInvitationPanel = new ReceiverSessionInvitationPanel(receiver, arming);
    } else {
        // Both are replaced together, or a close would be answered to the previous receiver while
        // the buttons answer the new one.
        theInvitationPanel->receiver_ = receiver;
        theInvitationPanel->delegate_ = std::make_unique<InvitationPanelDelegate>(receiver);
    }
    ReceiverSessionInvitationPanel* panel = theInvitationPanel;
    if (!panel->refresh()) {
        panel->hide();  // nothing left to answer: not a close
        return;
    }
    // Centred only when coming on screen, so a refresh does not move a panel the user has dragged.
    // On a free area of 1920 by 1080 at the origin, a 408 by 300 panel goes to 756, 390.
    if (!panel->isVisible())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            panel->move(screen->availableGeometry().center() - panel->rect().center());
    panel->QWidget::show();
    panel->raise();
    panel->activateWindow();
}

ReceiverSessionInvitationPanel* ReceiverSessionInvitationPanel::panel() { return theInvitationPanel; }

void ReceiverSessionInvitationPanel::showEvent(QShowEvent* event) {
    // Coming on screen counts as a new question, even for the one shown before the panel was hidden.
    arming_->appeared(shownInvitation_);
    // Buttons may still be enabled from before the panel was hidden, so their state is read again
    // once the timer has been told.
    updateGrants();
    QWidget::showEvent(event);
}

void ReceiverSessionInvitationPanel::keyPressEvent(QKeyEvent* event) {
    // Escape refuses only while an invitation is shown. With just the waiting card up it goes to
    // the base class and cancels nothing.
    if (event->key() == Qt::Key_Escape && shownInvitation_) {
        answer(ReceiverApprovalDecision::rejectForSession);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReceiverSessionInvitationPanel::answer(ReceiverApprovalDecision decision) {
    auto receiver = receiver_.lock();
    if (!receiver || !shownInvitation_) return;
    // Taking the id out before calling the receiver makes each shown invitation answerable once: a
    // second click or Escape stops at the test above. The id is also remembered first, so a
    // refresh triggered from within the call already leaves it out.
    const std::string id = std::exchange(shownInvitation_, std::nullopt).value();
    answeredInvitation_ = id;
    receiver->answerSessionInvite(id, decision);
    // Answered: hiding is not a close, so the answer is not followed by a refusal.
    hide();
}

void ReceiverSessionInvitationPanel::cancelAwaiting() {
    // The panel hides even if the receiver is gone, since there is then nothing left to wait for.
    if (auto receiver = receiver_.lock()) receiver->cancelAwaitingSenderApproval();
    hide();
}

// Reached by a close but not by hide(), which is why the answering paths hide. The delegate
// responds before the event is accepted and the window disappears.
void ReceiverSessionInvitationPanel::closeEvent(QCloseEvent* event) {
    delegate_->windowWillClose();
    event->accept();
}

}  // namespace velkora
