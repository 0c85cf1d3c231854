/*
 * Shows the approval the prompt model has waiting and hands the user's decision back to it by id.
 * `refresh` derives the whole visible state from the model; it runs at the end of construction, on
 * each notice from the model and when the arming delay calls back. A click only reports to the
 * model through `answer` and leaves the view as it is until the next refresh. Once the approval is
 * gone, `refresh` hides the content and runs the `onResolved` callback.
 */
#include "views/SessionApprovalPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/GrantButtons.h"

namespace velkora {
namespace {

QLabel* approvalText(const QString& text, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // a device's name is its own bytes
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

}  // namespace

SessionApprovalPanelView::SessionApprovalPanelView(std::shared_ptr<SessionApprovalPromptModel> prompt,
                                                   std::function<void()> onResolved, Scheduler& arming, QWidget* parent)
    : QWidget(parent), prompt_(prompt), onResolved_(std::move(onResolved)),
      arming_(std::make_unique<ArmsAfterDelay>(arming, [this] { refresh(); })) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    // The 48 are the column's left and right margins of 24, which leaves 360 for its texts and
    // buttons.
    content_->setFixedWidth(360 + 48);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* header = new QVBoxLayout();
    header->setSpacing(6);
    headline_ = approvalText({}, false, content_);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    header->addWidget(headline_);
    header->addWidget(approvalText(tr("Remote input stays off until you allow it."), true, content_));
    column->addLayout(header);

    // Granting buttons are collected so that `refresh` can hold them disabled until armed; the
    // refusals below are not, and can be clicked at once.
    auto grant = [this](const QString& text, SenderApprovalDecision decision) {
        auto* button = new GrantButton(text, [this, decision] { answer(decision); }, {}, content_);
        grants_.push_back(button);
        return button;
    };
    auto* allow = new QVBoxLayout();
    allow->setSpacing(8);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(8);
    // "&&" shows one "&": a lone one would only mark a shortcut letter.
    modes->addWidget(grant(tr("Allow && Mirror"), SenderApprovalDecision::allowMirror));
    modes->addWidget(grant(tr("Allow && Extend"), SenderApprovalDecision::allowExtend));
    allow->addLayout(modes);
    allow->addWidget(grant(tr("Allow Permanently"), SenderApprovalDecision::allowPermanently));
    allow->addWidget(approvalText(
        tr("Future requests from this device connect automatically. Change anytime in Settings."), true, content_));
    column->addLayout(allow);

    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* reject = new QHBoxLayout();
    reject->setSpacing(8);
    auto refusal = [this](const QString& text, SenderApprovalDecision decision) {
        auto* button = new QPushButton(text, content_);
        // In a dialog, an auto-default button that has the focus is pressed by Enter; a refusal
        // should take a deliberate click.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, decision] { answer(decision); });
        return button;
    };
    reject->addWidget(refusal(tr("Reject for This Session"), SenderApprovalDecision::rejectForSession));
    QPushButton* permanently = refusal(tr("Reject Permanently"), SenderApprovalDecision::rejectPermanently);
    QPalette red = permanently->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    permanently->setPalette(red);
    reject->addWidget(permanently);
    column->addLayout(reject);

    // Starts from what the model says now, and before the first `refresh`, which puts the same
    // question to this object.
    resolution_ = PanelResolution(!prompt || !prompt->currentApproval());
    // The callback captures this view, so `detach` has to remove it before the view goes.
    if (prompt) observer_ = prompt->observe([this] { refresh(); });
    const auto current = prompt ? prompt->currentApproval() : std::nullopt;
    arming_->appeared(current ? std::optional(current->id) : std::nullopt);
    refresh();
}

SessionApprovalPanelView::~SessionApprovalPanelView() { detach(); }

// Cuts the view off from the model and its owner: later clicks do nothing, and a later refresh
// finds no approval and has no callback to run. A second call is harmless, as the model can no
// longer be locked.
void SessionApprovalPanelView::detach() {
    if (auto p = prompt_.lock()) p->unobserve(observer_);
    prompt_.reset();
    onResolved_ = nullptr;
}

void SessionApprovalPanelView::answer(SenderApprovalDecision decision) {
    auto p = prompt_.lock();
    if (!p || shownID_.empty()) return;
    // The id is the one last drawn, not the model's current one, so the decision names the request
    // the user actually saw.
    p->decide(decision, shownID_);
}

void SessionApprovalPanelView::refresh() {
    auto prompt = prompt_.lock();
    const auto current = prompt ? prompt->currentApproval() : std::nullopt;
    // Told of the id before `armed` is read below, so the buttons follow the approval now on show
    // and not the previous one.
    arming_->show(current ? std::optional(current->id) : std::nullopt);
    shownID_ = current ? current->id : std::string();
    content_->setVisible(current.has_value());
    if (current)
        headline_->setText(tr("%1 wants to use this computer as a display source").arg(QString::fromStdString(current->peerName)));
    for (QPushButton* button : grants_) button->setEnabled(arming_->armed());
    // Runs last, with the view already up to date. `becameResolved` is asked first, so it hears of
    // every refresh even when there is no callback.
    if (resolution_.becameResolved(!current) && onResolved_) onResolved_();
}

}  // namespace velkora
