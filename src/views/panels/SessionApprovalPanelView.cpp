/*
 * Presents one waiting session request at a time and sends the owner's decision to the prompt
 * under that request's id. The constructor builds the buttons, subscribes to the prompt and starts
 * the arming delay; from then on refresh() runs on each change in the prompt or in arming and
 * brings the whole view up to date. Button clicks and Escape both end in answer(). detach() ends
 * the subscription, either when another view takes over or on destruction.
 */
#include "views/panels/SessionApprovalPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/panels/GrantButtons.h"
#include "views/panels/SecurityPanelContent.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

SessionApprovalPanelView::SessionApprovalPanelView(std::shared_ptr<SessionApprovalPromptModel> prompt,
                                                   std::function<void()> onResolved, Scheduler& arming, QWidget* parent)
    : QWidget(parent), prompt_(prompt), onResolved_(std::move(onResolved)),
      arming_(std::make_unique<ArmsAfterDelay>(arming, [this] { refresh(); })) {
    auto [content, column] = securityPanelColumn(this, 360);
    content_ = content;

    auto* header = new QVBoxLayout();
    header->setSpacing(6);
    headline_ = securityPanelHeadline(content_);
    header->addWidget(headline_);
    header->addWidget(securityPanelText(tr("Remote input stays off until you allow it."), true, content_));
    column->addLayout(header);

    // Grant buttons are collected in grants_, which refresh() uses to enable them and the
    // coordinator to find them on screen. The refusal buttons further down are left out and so
    // stay enabled during the arming delay.
    auto grant = [this](const QString& text, SenderApprovalDecision decision) {
        auto* button = new GrantButton(text, [this, decision] { answer(decision); }, {}, content_);
        grants_.push_back(button);
        return button;
    };
    auto* allow = new QVBoxLayout();
    allow->setSpacing(8);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(8);
    modes->addWidget(grant(controlText(tr("Allow & Mirror")), SenderApprovalDecision::allowMirror));
    modes->addWidget(grant(controlText(tr("Allow & Extend")), SenderApprovalDecision::allowExtend));
    allow->addLayout(modes);
    allow->addWidget(grant(tr("Allow Permanently"), SenderApprovalDecision::allowPermanently));
    allow->addWidget(securityPanelText(
        tr("Future requests from this device connect automatically. Change anytime in Settings."), true, content_));
    column->addLayout(allow);

    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* reject = new QHBoxLayout();
    reject->setSpacing(8);
    auto refusal = [this](const QString& text, SenderApprovalDecision decision) {
        return securityPanelRefusal(text, content_, [this, decision] { answer(decision); });
    };
    reject->addWidget(refusal(tr("Reject for This Session"), SenderApprovalDecision::rejectForSession));
    QPushButton* permanently = refusal(tr("Reject Permanently"), SenderApprovalDecision::rejectPermanently);
    QPalette red = permanently->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    permanently->setPalette(red);
    reject->addWidget(permanently);
    column->addLayout(reject);

    // Seeded with the present state before the first refresh(), so that refresh() compares against
    // what was true when the view was made.
    resolution_ = PanelResolution(!prompt || !prompt->currentApproval());
    if (prompt) observer_ = prompt->observe([this] { refresh(); });
    const auto current = prompt ? prompt->currentApproval() : std::nullopt;
    // Arming learns of the first request before refresh() reads armed() to set the grant buttons.
    arming_->appeared(current ? std::optional(current->id) : std::nullopt);
    refresh();
}

SessionApprovalPanelView::~SessionApprovalPanelView() { detach(); }

// May run twice, once on replacement and again from the destructor; the second time the prompt is
// already reset, so nothing is unsubscribed again.
void SessionApprovalPanelView::detach() {
    if (auto p = prompt_.lock()) p->unobserve(observer_);
    prompt_.reset();
    onResolved_ = nullptr;
}

void SessionApprovalPanelView::answer(SenderApprovalDecision decision) {
    auto p = prompt_.lock();
    if (!p || shownID_.empty()) return;
    // The id is the one last drawn, not the prompt's current one, so a decision made while looking
    // at A is never sent under B's id.
    p->decide(decision, shownID_);
}

// With A answered and B waiting, the headline and shownID_ change to B and the panel stays. Once B
// is answered too, the content hides, shownID_ becomes empty so answer() does nothing, and
// onResolved_ is told.
void SessionApprovalPanelView::refresh() {
    auto prompt = prompt_.lock();
    const auto current = prompt ? prompt->currentApproval() : std::nullopt;
    // Comes before the buttons are updated below, so their state belongs to the request now on
    // show and not to the one before it.
    arming_->show(current ? std::optional(current->id) : std::nullopt);
    shownID_ = current ? current->id : std::string();
    content_->setVisible(current.has_value());
    if (current)
        headline_->setText(tr("%1 wants to use this computer as a display source").arg(QString::fromStdString(current->peerName)));
    for (QPushButton* button : grants_) button->setEnabled(arming_->armed());
    if (resolution_.becameResolved(!current) && onResolved_) onResolved_();
}

}  // namespace velkora
