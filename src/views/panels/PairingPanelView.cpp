/*
 * Builds a three-page stack over a weakly held prompt and keeps it in step with that prompt:
 * compare the codes, wait for the other device, or nothing. Buttons never change the pages
 * themselves. They call the prompt, whose observer runs the refresh that rereads the whole state,
 * picks the page and sets texts and buttons. That same refresh feeds the resolution tracker, which
 * fires the owner's callback when the last thing to show goes away. Passing a scheduler adds the
 * guarded grant with its refusal and authentication notices; without one those members stay null
 * and the refresh skips them.
 */
#include "views/panels/PairingPanelView.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "views/panels/GrantButtons.h"

namespace velkora {
namespace {

// The scale multiplies the default label font, so sizes follow the desktop's setting: with a 10
// point default, 2.0 gives the code 20 points and 0.85 gives a note 8.5.
QLabel* label(const QString& text, qreal scale, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);  // names are the peer's bytes
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The shared prompt is kept only as a weak pointer, so an open panel does not prolong its life,
// and every use has to lock it first. A null prompt is accepted and leads to the empty page.
ReceiverPairingPanelView::ReceiverPairingPanelView(std::shared_ptr<PairingPromptModel> prompt,
                                                   std::function<void()> onResolved, QWidget* parent,
                                                   Scheduler* arming)
    : QWidget(parent), prompt_(prompt), onResolved_(std::move(onResolved)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    setMinimumWidth(360);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    confirmation_ = new QWidget(pages_);
    auto* c = new QVBoxLayout(confirmation_);
    c->setSpacing(16);
    auto* header = new QVBoxLayout();
    header->setSpacing(4);
    headline_ = label({}, 1.1, QFont::DemiBold, false, confirmation_);
    subheadline_ = label({}, 0.95, QFont::Normal, true, confirmation_);
    header->addWidget(headline_);
    header->addWidget(subheadline_);
    c->addLayout(header);
    code_ = label({}, 2.0, QFont::Bold, false, confirmation_);
    // The fixed-width font replaces the label's font whole, so the doubled size is read back from
    // the label and bold is set again; without that the code would fall back to the system font's
    // own size and weight.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(code_->font().pointSizeF());
    mono.setBold(true);
    code_->setFont(mono);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c->addWidget(code_);
    auto* instructions = new QVBoxLayout();
    instructions->setSpacing(2);
    instructions->addWidget(label(tr("Confirm on both devices"), 0.95, QFont::DemiBold, false, confirmation_));
    instructions->addWidget(label(tr("If the codes match, confirm on both devices to finish pairing."), 0.85,
                                  QFont::Normal, true, confirmation_));
    c->addLayout(instructions);
    // Everything in this block exists only for the guarded grant. Code that touches these members
    // outside it has to test them for null.
    if (arming) {
        refused_ = label(refusedGrantText(), 0.85, QFont::Normal, true, confirmation_);
        refused_->setObjectName("grantRefused");
        c->addWidget(refused_);
        authenticating_ = new QWidget(confirmation_);
        authenticating_->setAccessibleName(tr("Confirm it's you\u2026"));
        auto* row = new QHBoxLayout(authenticating_);
        row->setSpacing(8);
        auto* spinner = new QProgressBar(authenticating_);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(24);
        row->addWidget(spinner);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(label(tr("Confirm it's you\u2026"), 0.95, QFont::DemiBold, false, authenticating_));
        texts->addWidget(label(tr("Enter your password to finish pairing."), 0.85, QFont::Normal, true, authenticating_));
        row->addLayout(texts);
        c->addWidget(authenticating_);
        // The callback runs a full refresh because the grant's enabled state is computed there
        // from armed(); nothing else would enable the button when the delay ends.
        arming_ = std::make_unique<ArmsAfterDelay>(*arming, [this] { refresh(); });
    }
    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton(tr("Cancel"), confirmation_);
    // An auto-default button becomes the dialog's default while it has the focus, so Return would
    // press Cancel instead of what the panel intends.
    cancel_->setAutoDefault(false);
    if (arming) {
        // The guarded grant is never the default: Return answers nothing.
        accept_ = new GrantButton({}, [this] {
            if (auto p = prompt_.lock()) p->answer(true);
        }, [this] { grantRefused(); }, confirmation_);
    } else {
        accept_ = new QPushButton(confirmation_);
        // Return means the accept button whichever button has the focus.
        accept_->setAutoDefault(false);
        accept_->setDefault(true);
        connect(accept_, &QPushButton::clicked, this, [this] {
            if (auto p = prompt_.lock()) p->answer(true);
        });
    }
    // Both kinds of grant carry the same object name, so a lookup by name works whichever branch
    // made the button.
    accept_->setObjectName("grant");
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    buttons->addStretch();
    c->addLayout(buttons);

    waiting_ = new QWidget(pages_);
    auto* w = new QVBoxLayout(waiting_);
    w->setSpacing(12);
    auto* progress = new QProgressBar(waiting_);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    w->addWidget(progress);
    w->addWidget(label(tr("Waiting for confirmation\u2026"), 1.1, QFont::DemiBold, false, waiting_));
    waitingDetail_ = label({}, 0.95, QFont::Normal, true, waiting_);
    w->addWidget(waitingDetail_);
    waitingCancel_ = new QPushButton(tr("Cancel"), waiting_);
    waitingCancel_->setAutoDefault(false);
    auto* waitingButtons = new QHBoxLayout();
    waitingButtons->addStretch();
    waitingButtons->addWidget(waitingCancel_);
    waitingButtons->addStretch();
    w->addLayout(waitingButtons);

    // The stack always has a current page, so having nothing to show needs a page of its own, or
    // the last question would stay visible.
    empty_ = new QWidget(pages_);
    empty_->setFixedSize(1, 1);
    pages_->addWidget(confirmation_);
    pages_->addWidget(waiting_);
    pages_->addWidget(empty_);

    // The two Cancels end different stages: this one rejects a pairing that is still undecided,
    // the next withdraws after the local user has already confirmed.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (auto p = prompt_.lock()) p->resolve(false, "userReject");
    });
    connect(waitingCancel_, &QPushButton::clicked, this, [this] {
        if (auto p = prompt_.lock()) p->cancelWaitingForPeer();
    });

    // Only a change to "nothing left to show" resolves the panel, not a prompt that starts out empty.
    resolution_ = PanelResolution(!prompt || (!prompt->pending() && !prompt->confirmedLocally()));
    // Observing starts after the pages and the resolution tracker are ready, since each
    // notification runs refresh(), which uses both. The returned id is what detach() needs to stop
    // it.
    if (prompt) observer_ = prompt->observe([this] { refresh(); });
    // Appearance is reported before the first refresh, which then reads armed() for the peer
    // already on screen.
    if (arming_) arming_->appeared(prompt && prompt->pending() ? std::optional(prompt->pending()->peerID) : std::nullopt);
    refresh();
}

QString ReceiverPairingPanelView::refusedGrantText() {
    return tr("Nothing was approved: that click came from software, such as a remote desktop tool or a device "
              "controlling this computer, not from a mouse, touchpad or keyboard connected to it. Approve only if "
              "you started this pairing and the codes match, and use this computer's own mouse, touchpad or keyboard.");
}

// The order of the tests matters: noteRefusedGrant() records the refusal in the prompt and its
// result decides whether to announce, so a repeated refusal it turns down stays silent. The
// label's visibility is not set here; refresh() takes it from the prompt's grantRefused().
void ReceiverPairingPanelView::grantRefused() {
    auto p = prompt_.lock();
    if (!p || !p->noteRefusedGrant() || !refused_) return;
    QAccessibleEvent announcement(refused_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

ReceiverPairingPanelView::~ReceiverPairingPanelView() { detach(); }

// Once the weak pointer is reset, button clicks find no prompt and do nothing, and a later refresh
// cannot reach the callback. The destructor calls this again, which is harmless because the lock
// then fails.
void ReceiverPairingPanelView::detach() {
    if (auto p = prompt_.lock()) p->unobserve(observer_);
    prompt_.reset();
    onResolved_ = nullptr;
}

QPushButton* ReceiverPairingPanelView::activeCancelButton() const {
    if (pages_->currentWidget() == confirmation_) return cancel_;
    // isHidden() reports an explicit hide, whereas isVisible() would also be false while the
    // window itself is not on screen. The result is null while the prompt commits, as refresh()
    // hides the button then.
    if (pages_->currentWidget() == waiting_ && !waitingCancel_->isHidden()) return waitingCancel_;
    return nullptr;
}

void ReceiverPairingPanelView::refresh() {
    auto prompt = prompt_.lock();
    // These pointers refer to data held by the prompt; the local shared pointer keeps it alive
    // until the function ends.
    const PendingPairing* pending = prompt && prompt->pending() ? &*prompt->pending() : nullptr;
    // Has to run before the grant's enabled state is set below, so that a changed peer is known to
    // the timer before armed() is read.
    if (arming_) arming_->show(pending ? std::optional(pending->peerID) : std::nullopt);
    const PendingPairing* accepted = prompt && prompt->confirmedLocally() ? &*prompt->confirmedLocally() : nullptr;
    // A pending decision wins over a locally confirmed one, so a new question is never hidden
    // behind the waiting page.
    if (pending) {
        QString name = text(pending->peerName);
        switch (pending->classification) {
        case PairingClassification::newPeer:
            headline_->setText(tr("Pair with %1?").arg(name));
            subheadline_->clear();
            break;
        case PairingClassification::rePairSameKey:
            headline_->setText(tr("%1 is already paired with this computer.").arg(name));
            subheadline_->setText(tr("The device is requesting to pair again."));
            break;
        case PairingClassification::identityChanged:
            headline_->setText(tr("This device's cryptographic identity has changed."));
            subheadline_->setText(tr("Re-pair only if you trust %1 \u2014 its saved key no longer matches.").arg(name));
            break;
        }
        // An empty subheadline would still take up a row and its spacing. For a new peer the text
        // was just cleared, so the label is hidden.
        subheadline_->setVisible(!subheadline_->text().isEmpty());
        code_->setText(text(pending->sas));
        accept_->setText(pending->classification == PairingClassification::newPeer ? tr("Codes Match") : tr("Re-pair"));
        // Both conditions must hold: an armed grant is still disabled during authentication, and a
        // prompt that is not authenticating still waits for the delay. Without a scheduler only
        // the first applies.
        accept_->setEnabled(!prompt->isAuthenticating() && (!arming_ || arming_->armed()));
        if (refused_) refused_->setVisible(prompt->grantRefused());
        if (authenticating_) authenticating_->setVisible(prompt->isAuthenticating());
        pages_->setCurrentWidget(confirmation_);
    } else if (accepted) {
        waitingDetail_->setText(tr("Confirm the matching code on \u201C%1\u201D to finish pairing.").arg(text(accepted->peerName)));
        waitingCancel_->setVisible(!prompt->isCommitting());
        pages_->setCurrentWidget(waiting_);
    } else {
        pages_->setCurrentWidget(empty_);
    }
    // becameResolved() comes first in the condition because it must record the state on every
    // refresh, even with no callback. Pending, then accepted, then nothing gives false, false,
    // true; a further refresh with nothing left gives false, so the callback does not run twice
    // for one pairing.
    if (resolution_.becameResolved(!pending && !accepted) && onResolved_) onResolved_();
}

}  // namespace velkora
